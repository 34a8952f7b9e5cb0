#!/bin/sh
# stallGuard.sh SECONDS COMMAND...
# Runs COMMAND, a suite on an emulated JVM that prints each test as it starts
# and ends, and passes its output on as it comes. Should COMMAND print nothing
# for SECONDS, it is taken for frozen: its JVMs are asked for a thread dump,
# stopped, and COMMAND runs once more; its status is then the second run's,
# and a second freeze fails. Under qemu-user a suite has been seen to print
# nothing at all until its time ran out, where it passed dozens of times in a
# row before and after; a test that merely runs slowly keeps printing.
seconds=$1
shift
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
log=$work/log

# The JVMs among COMMAND's processes: the emulator's or the JVM's name.
signal_jvms() {
  pkill "-$1" -s "$(cat "$work/session")" -x 'java|qemu-.*'
}

# Watches the log; on a freeze, takes the thread dump, ends COMMAND's session
# and leaves the file "froze".
watch_for_freeze() {
  size=-1
  quiet=0
  while sleep 5; do
    now=$(stat -c %s "$log")
    if [ "$now" != "$size" ]; then
      size=$now
      quiet=0
      continue
    fi
    quiet=$((quiet + 5))
    [ "$quiet" -lt "$seconds" ] && continue
    touch "$work/froze"
    echo "stallGuard: nothing printed for $quiet s; the JVMs' threads follow" >>"$log"
    signal_jvms QUIT
    wait_while_growing
    signal_jvms KILL
    # What ran around the JVMs (privateTmp.sh, say) ends on its own and
    # cleans up; the rest of the session is then stopped.
    waited=0
    while pgrep -s "$(cat "$work/session")" >/dev/null && [ "$waited" -lt 10 ]; do
      sleep 1
      waited=$((waited + 1))
    done
    kill -KILL "-$(cat "$work/session")" 2>/dev/null
    return
  done
}

# Waits, at most 15 s, until the log has not grown for 2 s: the thread dump
# is written.
wait_while_growing() {
  waited=0
  before=$(stat -c %s "$log")
  while [ "$waited" -lt 15 ]; do
    sleep 2
    waited=$((waited + 2))
    after=$(stat -c %s "$log")
    [ "$after" = "$before" ] && return
    before=$after
  done
}

# Runs COMMAND once; fails when it froze, else leaves its status in $status.
# COMMAND runs in the foreground, in a session of its own: a command the
# shell starts in the background ignores SIGQUIT, and a JVM that ignores it
# gives no thread dump.
run_guarded() {
  : >"$log"
  rm -f "$work/froze"
  watch_for_freeze </dev/null >/dev/null 2>&1 &
  watcher=$!
  tail -n +1 -f --pid="$watcher" "$log" &
  follower=$!
  sh -c 'echo $$ >"$0" && exec setsid "$@"' "$work/session" "$@" >>"$log" 2>&1
  status=$?
  kill "$watcher" 2>/dev/null
  wait "$follower"
  [ ! -e "$work/froze" ]
}

if run_guarded "$@"; then
  exit "$status"
fi
echo "stallGuard: the suite froze; running it once more"
if run_guarded "$@"; then
  exit "$status"
fi
echo "FAIL: the suite froze twice, each time printing nothing for $seconds s"
exit 1
