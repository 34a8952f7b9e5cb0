#!/bin/bash
# reachable.sh DIR COMMAND...
# Runs COMMAND... where every user may reach DIR: the processes a test
# starts as another user (uid 65534) read their copies of the jar, the
# classes and the library in the tests' temporary folder, which a clone in
# a folder closed to others (a 0700 home, a mktemp -d folder) hides from
# them. Each folder above DIR that others may not search is covered, in a
# private mount namespace of COMMAND's own, by one that holds the same
# entries and that they may search (coverFolders.sh go+x): the folders on
# disk keep their modes, every path shows the same files, and nothing is
# written. Where nothing hides DIR, COMMAND runs as it is; where no private
# mount namespace may be made, it runs as it is after a note on standard
# error (the cases that run as another user then cannot reach their files).
dir=$1
shift
closed=()
path=""
# The folders above DIR, from the top, with symbolic links resolved.
rest=$(readlink -f -- "$dir")/
rest=${rest#/}
while [ -n "$rest" ]; do
  component=${rest%%/*}
  rest=${rest#*/}
  [ -n "$rest" ] || break
  path=$path/$component
  mode=$(stat -L -c %a -- "$path") || exit 1
  if [ $((0$mode & 1)) -eq 0 ]; then
    closed+=("$path")
  fi
done
[ ${#closed[@]} -gt 0 ] || exec "$@"
if ! unshare -m --propagation private true 2>/dev/null; then
  echo "note: other users cannot reach $dir (closed: ${closed[*]}), and no private mount namespace may open the way here" >&2
  exec "$@"
fi
exec "$(dirname "$0")/coverFolders.sh" go+x "${closed[@]}" -- "$@"
