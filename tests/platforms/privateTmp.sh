#!/bin/sh
# Runs JAVA ARGS... with java.io.tmpdir and TMPDIR on a tmpfs of its own, in
# a private mount namespace: the armhf JVM cannot read ext4 directories
# under emulation ("Value too large for defined data type"), and an
# emulated run leaves nothing behind. The root's java passes TMPDIR on to
# child JVMs. Without such a namespace the command runs as it is.
java=$1
shift
if ! unshare -m --propagation private true 2>/dev/null; then
  echo "note: no private mount namespace here, running on the host's temporary folder" >&2
  exec "$java" "$@"
fi
dir=$(mktemp -d) || exit 1
"$(dirname "$0")/../support/shell/privateTmpfs.sh" "$dir" mode=1777 \
  env TMPDIR="$dir" "$java" -Djava.io.tmpdir="$dir" "$@"
status=$?
rmdir "$dir"
exit $status
