#!/bin/bash
# What stallGuard.sh does with a suite, shown on shell commands in place of
# an emulated JVM, with a quiet stretch of 5 s taken for a freeze: a status
# passes through, a command that keeps printing is never taken for frozen,
# a freeze is run once more, and a second freeze fails. The frozen "JVM" is
# sleep under the name java, the name the guard stops.
guard=$(dirname "$0")/stallGuard.sh
source "$(dirname "$0")/../support/shell/scriptCase.sh"
ln -s "$(command -v sleep)" "$work/java"

# expect NAME STATUS PATTERN COMMAND...: the guarded COMMAND ends with STATUS
# and prints lines matching PATTERN (grep -E, one per line of PATTERN).
expect() {
  local name=$1 want=$2 patterns=$3
  shift 3
  "$guard" 5 "$@" >"$work/out" 2>&1
  local status=$?
  [ "$status" = "$want" ] || fail "$name: status $status, want $want"
  while IFS= read -r pattern; do
    grep -Eq "$pattern" "$work/out" || fail "$name: no line matches '$pattern'"
  done <<<"$patterns"
  [ "$failures" = 0 ] || cat "$work/out"
}

expect "a failing command" 3 '^ran$' \
  sh -c 'echo ran; exit 3'
grep -q "once more" "$work/out" && fail "a command that ended was run again"

expect "a slow command that keeps printing" 0 '^tick 12$' \
  sh -c 'for i in $(seq 12); do echo "tick $i"; sleep 1; done'
grep -q "once more" "$work/out" && fail "a command that kept printing was taken for frozen"

expect "a command that freezes once" 0 $'nothing printed for\nrunning it once more\n^second run$' \
  sh -c 'if mkdir "$0/ran" 2>/dev/null; then echo first run; exec "$0/java" 600; fi; echo second run' "$work"

expect "a command that freezes each time" 1 '^FAIL: the suite froze twice' \
  sh -c 'echo started; exec "$0/java" 600' "$work"
pgrep -f "$work/java" >/dev/null && fail "a frozen command is still running"

exit $((failures > 0))
