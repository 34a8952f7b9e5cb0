#!/bin/sh
# inMountNamespace.sh JAVA ARGS...
# Runs JAVA -Dstress.tmpfs=DIR ARGS... with a small tmpfs of its own on the
# fresh directory DIR (support/shell/privateTmpfs.sh). Where none may be made,
# privateTmpfs.sh says why and JAVA ARGS... runs without it.
java=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/nativeutils-tmpfs.XXXXXX") || exit 1
"$(dirname "$0")/../support/shell/privateTmpfs.sh" "$dir" size=8m,mode=0755 "$java" "-Dstress.tmpfs=$dir" "$@"
status=$?
# 77 is privateTmpfs.sh's: the stress run exits 0 or 1.
if [ $status -eq 77 ]; then
  echo "running without a tmpfs of its own"
  "$java" "$@"
  status=$?
fi
rmdir "$dir"
exit $status
