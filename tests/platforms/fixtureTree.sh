#!/bin/bash
# The fixture both comparisons of two builds examine (jvmFreeDriver/compare.sh, the
# drivers; sameAnswers.sh, the JVMs): mounts a tmpfs on DIR, an empty
# folder, in the caller's private mount namespace, so that its free space
# holds still, makes the fixture there and prints the paths to examine, one
# a line (nothing where it failed):
#   fixtureTree.sh DIR
set -eu
d=$1
mount -t tmpfs -o size=16m,mode=755 nativeutils-fixture "$d"
mkdir "$d/dir" "$d/mnt"
mount -t tmpfs -o size=1m nativeutils-inner "$d/mnt"
echo x >"$d/file"
ln -s file "$d/linkToFile"
ln -s file "$d/marked?"
ln -s missing "$d/dangling"
ln -s loop "$d/loop"
ln -s "t$(printf '\303\244')rget" "$d/nonAscii"
ln -s mnt "$d/linkToMount"
ln -s "$(head -c 1024 /dev/zero | tr '\0' x)" "$d/longest"
mkfifo "$d/fifo"
touch "$d/nogroup" "$d/unnamed"
chgrp 65534 "$d/nogroup"
chgrp -h 424242 "$d/unnamed" "$d/dangling"
printf '%s\n' "$d" "$d/dir" "$d/mnt" "$d/mnt/" "$d/file" "$d/linkToFile" "$d/marked?" "$d/dangling" \
  "$d/loop" "$d/nonAscii" "$d/linkToMount" "$d/linkToMount/" "$d/longest" "$d/fifo" "$d/nogroup" \
  "$d/unnamed" "$d/missing" "$d/file/below" /proc
