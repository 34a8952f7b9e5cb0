#!/bin/bash
# The scripts as a user meets them, in a copy of the source tree:
#   scriptsTest.sh SOURCE_DIR CASE
# help: each script's --help exits 0 with its text, and a bad option or
# argument exits 2 before anything is installed, fetched or built (nothing
# appears in the copy). tests_off: scripts/test in a build folder configured
# without tests builds and runs them all the same, and a run that finds no
# test fails.
set -u
source_dir=$1
case_name=$2
java=java
source "$(dirname "$0")/../support/shell/scriptCase.sh"
tree=$work/tree
mkdir "$tree"
copy_source_tree "$tree"
mkdir "$work/tmp"
export TMPDIR=$work/tmp

case $case_name in
help)
  for script in examine test release bench soak platform-roots install-deps; do
    "$tree/scripts/$script" --help >"$work/out" 2>&1
    rc=$?
    [ $rc -eq 0 ] || fail "scripts/$script --help: exit status $rc"
    [ "$(wc -l <"$work/out")" -ge 3 ] || fail "scripts/$script --help says little: $(cat "$work/out")"
  done
  for script in bench/run.sh .ci/run; do
    bash "$tree/$script" --help >"$work/out" 2>&1 || fail "$script --help: exit status $?"
    grep -q '^usage: ' "$work/out" || fail "$script --help: $(cat "$work/out")"
  done
  touch "$work/mark"
  # bad ARGS...: refused with status 2 and a message, and nothing made.
  bad() {
    local script=$1
    shift
    "$tree/scripts/$script" "$@" >"$work/out" 2>&1
    local rc=$?
    [ $rc -eq 2 ] || fail "scripts/$script $*: exit status $rc, want 2: $(head -5 "$work/out")"
    [ -s "$work/out" ] || fail "scripts/$script $*: refused without a word"
    local made
    made=$(find "$tree" -newer "$work/mark" | head -3)
    [ -z "$made" ] || fail "scripts/$script $*: made $made"
  }
  bad examine --bogus /
  bad examine --json
  bad test --bogus
  bad test -R x --no-such-ctest-option
  bad release --bogus
  bad release --install extra
  bad release --host-only --bundle
  bad release --bundle --sign-key
  bad release --sign-key someone@example.invalid
  bad bench --bogus
  bad soak not-a-jvm-option
  bad platform-roots
  bad install-deps no-such-area
  bash "$tree/.ci/run" --bogus >"$work/out" 2>&1
  [ $? -eq 2 ] || fail ".ci/run --bogus: not refused"
  ;;
tests_off)
  # A build folder made by the plain build line caches BUILD_TESTING=OFF.
  cmake -S "$tree" -B "$tree/build" -DBUILD_TESTING=OFF >"$work/log" 2>&1 &&
    cmake --build "$tree/build" -j "${JOBS:-4}" >>"$work/log" 2>&1 || { cat "$work/log"; fail "the plain build"; finish_case; }
  (cd "$tree" && scripts/test -R '^library_build_facts$') >"$work/out" 2>&1
  rc=$?
  tail -5 "$work/out"
  [ $rc -eq 0 ] || fail "scripts/test in a folder built without tests: exit status $rc"
  grep -q "100% tests passed, 0 tests failed out of 1" "$work/out" || fail "the test chosen did not run"
  (cd "$tree" && scripts/test -R '^no such test$') >"$work/out" 2>&1
  rc=$?
  [ $rc -ne 0 ] || fail "scripts/test with no test to run exits 0: $(tail -3 "$work/out")"
  ;;
*)
  unknown_case
  ;;
esac
finish_case
