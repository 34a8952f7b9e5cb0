#!/bin/bash
# asciiBuild.sh BUILD_DIR COMMAND...
# Runs COMMAND... where the build folder has a path of printable ASCII bytes
# without a space, which every default charset names and which a shell's
# word splitting keeps whole: a JVM under US-ASCII cannot name a path that
# holds a byte outside ASCII (a clone in "café"), nor its jars, nor the
# fixtures it makes in the tests' temporary folder; one under ISO-8859-1
# hands such a path to a shell in other bytes than it read; pkg-config's
# flags, read by a shell word by word, carry no space. Where BUILD_DIR's
# path is plain, COMMAND runs as it is. Else, in a private mount namespace
# of COMMAND's own, a tmpfs covers an ASCII folder that does not hold the
# build (/srv, say: only inside the namespace), the build folder is bound
# at FOLDER/build, and every argument, every variable of the environment
# and the working directory name it there: nothing on disk changes, and the
# files are the same. Where no such namespace may be made, prints why after
# SKIP: and exits 77, the status the tests skip with.
build=$1
shift
real=$(cd "$build" && pwd -P) || exit 1
printf '%s%s' "$build" "$real" | LC_ALL=C grep -q '[^!-~]' || exec "$@"

# An ASCII folder that neither holds the build nor is a link, to cover.
cover=""
for folder in /srv /media /mnt /opt /var/tmp /tmp; do
  [ -d "$folder" ] && [ ! -L "$folder" ] || continue
  case $real/ in "$folder"/*) continue ;; esac
  cover=$folder
  break
done
why="the build folder's path ($real) holds a space or bytes outside ASCII, which this test cannot name"
[ -n "$cover" ] || { echo "SKIP: $why, and no ASCII folder here may show it"; exit 77; }
if ! reason=$(unshare -m --propagation private mount -t tmpfs nativeutils-ascii "$cover" 2>&1); then
  echo "SKIP: $why, and no private mount namespace may show it at an ASCII path here (${reason:-not permitted}): as root, it runs"
  exit 77
fi

seen=$cover/build
ascii() { # ascii TEXT: TEXT with the build folder named at its ASCII path
  local text=${1//"$build"/$seen}
  printf '%s\n' "${text//"$real"/$seen}"
}
arguments=()
for argument in "$@"; do
  arguments+=("$(ascii "$argument")")
done
while IFS= read -r name; do
  value=${!name}
  case $value in *"$build"* | *"$real"*) export "$name=$(ascii "$value")" ;; esac
done < <(compgen -e)
exec unshare -m --propagation private bash -c '
mount -t tmpfs -o mode=0755 nativeutils-ascii "$1" && mkdir "$2" && mount --rbind "$3" "$2" && cd "$4" || exit 1
shift 4
exec "$@"
' bash "$cover" "$seen" "$real" "$(ascii "$PWD")" "${arguments[@]}"
