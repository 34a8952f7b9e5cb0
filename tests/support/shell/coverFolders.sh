#!/bin/sh
# coverFolders.sh MODE FOLDER... -- COMMAND...
# Runs COMMAND... in a private mount namespace where each FOLDER, taken in
# the order given (a folder above another first), is covered by a tmpfs that
# holds what the folder holds: each entry bind-mounted back under its own name
# (with what is mounted below it), a symbolic link copied. The cover has the
# folder's owner, group and mode, then chmod's MODE (go+x, say, or go-rwx).
# So only the folders' own modes change, only inside the namespace: every
# path shows the same files, and nothing is written to any file system but
# the covers, which go when COMMAND ends. Where no such namespace or mount
# may be made, prints why on standard error and exits 77, the status the
# tests skip with; else exits with COMMAND's status.
mode=$1
shift
if ! reason=$(unshare -m --propagation private true 2>&1); then
  echo "cannot cover folders: no private mount namespace here (${reason:-not permitted}): root may make one" >&2
  exit 77
fi
exec unshare -m --propagation private sh -ec '
mode=$1
shift
while [ "$1" != -- ]; do
  folder=$1
  shift
  # The folder as it was, kept open on descriptor 9 while the cover hides it.
  exec 9<"$folder"
  was=/proc/$$/fd/9
  read -r octal uid gid <<EOF
$(stat -L -c "%a %u %g" "$folder")
EOF
  mount -t tmpfs -o "mode=$octal,uid=$uid,gid=$gid" nativeutils-cover "$folder"
  for entry in "$was"/* "$was"/.[!.]* "$was"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/}
    if [ -L "$entry" ]; then
      cp -P --preserve=all "$entry" "$folder/$name"
    else
      if [ -d "$entry" ]; then mkdir "$folder/$name"; else : >"$folder/$name"; fi
      mount --no-canonicalize --rbind "$entry" "$folder/$name"
    fi
  done
  chmod "$mode" "$folder"
  exec 9<&-
done
shift
exec "$@"
' sh "$mode" "$@"
