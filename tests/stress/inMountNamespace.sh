#!/bin/sh
# inMountNamespace.sh JAVA ARGS...
# Runs JAVA -Dstress.tmpfs=DIR ARGS... in a private mount namespace where a
# small tmpfs is mounted on the fresh directory DIR. Where no namespace may be
# made, says why and runs JAVA ARGS... without it.
java=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/nativeutils-tmpfs.XXXXXX") || exit 1
if reason=$(unshare -m --propagation private \
    sh -c 'mount -t tmpfs -o size=8m,mode=0755 nativeutils-stress "$1"' sh "$dir" 2>&1); then
  unshare -m --propagation private sh -c \
    'mount -t tmpfs -o size=8m,mode=0755 nativeutils-stress "$1" && shift && exec "$@"' \
    sh "$dir" "$java" "-Dstress.tmpfs=$dir" "$@"
  status=$?
else
  echo "no private mount namespace with a tmpfs here ($reason): running without"
  "$java" "$@"
  status=$?
fi
rmdir "$dir"
exit $status
