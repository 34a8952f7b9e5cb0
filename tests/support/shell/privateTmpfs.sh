#!/bin/sh
# privateTmpfs.sh DIR OPTIONS COMMAND...
# Runs COMMAND... in a private mount namespace where a tmpfs, mounted with
# OPTIONS (for instance size=4m,noexec), covers the directory DIR; nobody
# outside the namespace sees it, and it goes when COMMAND ends. Where no such
# namespace or mount may be made, prints why on standard error and exits 77,
# the status the tests skip with; else exits with COMMAND's status.
dir=$1
options=$2
shift 2
if ! command -v unshare >/dev/null; then
  echo "no private tmpfs: no unshare command" >&2
  exit 77
fi
if ! reason=$(unshare -m --propagation private sh -c 'mount -t tmpfs -o "$1" nativeutils-tmpfs "$0"' \
    "$dir" "$options" 2>&1); then
  echo "no private tmpfs: cannot mount a tmpfs in a private mount namespace here (${reason:-not permitted}): root may" >&2
  exit 77
fi
exec unshare -m --propagation private sh -c 'mount -t tmpfs -o "$1" nativeutils-tmpfs "$0" && shift && exec "$@"' \
  "$dir" "$options" "$@"
