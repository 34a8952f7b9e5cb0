#!/bin/sh
# Runs a command with a tmpfs of its own on /tmp, in a private mount
# namespace: the armhf JVM cannot read ext4 directories under emulation
# ("Value too large for defined data type"), and an emulated run leaves
# nothing behind. Without such a namespace the command runs as it is.
if unshare -m --propagation private true 2>/dev/null; then
  exec unshare -m --propagation private sh -c 'mount -t tmpfs -o mode=1777 nativeutils-tmp /tmp && exec "$@"' sh "$@"
fi
echo "note: no private mount namespace here, running on the host's /tmp" >&2
exec "$@"
