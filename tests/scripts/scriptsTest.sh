#!/bin/bash
# The scripts as a user meets them, in a copy of the source tree:
#   scriptsTest.sh SOURCE_DIR CASE
# help: each script's --help exits 0 with its text, and a bad option or
# argument exits 2 before anything is installed, fetched or built (nothing
# appears in the copy). tests_off: scripts/test in a build folder configured
# without tests builds and runs them all the same, and a run that finds no
# test fails. skip_reasons: the loop's list of skipped tests, each with why.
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
skip_reasons)
  # The loop's closing list of skipped tests (scripts/skips.awk over ctest's
  # JUnit file): each with the reason it printed, whichever way it skipped.
  mkdir "$work/run"
  cat >"$work/run/CTestTestfile.cmake" <<'CTEST'
add_test(passes sh -c [[echo fine]])
add_test(needs_root sh -c [[echo 'some output first'; echo 'SKIP: not root: run the loop as root'; exit 77]])
add_test(gtest_style sh -c [[printf 'a.cpp:3: Skipped\nno qemu-user: scripts/install-deps installs it\n[  SKIPPED ] A.B\n']])
add_test(quiet sh -c [[exit 77]])
add_test(markup sh -c [[echo 'SKIP: <no JDK 25> & "no roots": scripts/test --all'; exit 77]])
add_test(fails sh -c [[echo 'SKIP: in words only'; exit 1]])
set_tests_properties(needs_root quiet markup fails PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(gtest_style PROPERTIES SKIP_REGULAR_EXPRESSION [=[\[  SKIPPED \]]=])
CTEST
  (cd "$work/run" && ctest --output-junit "$work/results.xml" >"$work/ctest.log" 2>&1)
  awk -f "$source_dir/scripts/skips.awk" "$work/results.xml" >"$work/out" || fail "skips.awk: exit status $?"
  expected='
Skipped (4), each with why; ctest --test-dir BUILD -R NAME -V shows all it printed:
  needs_root: not root: run the loop as root
  gtest_style: no qemu-user: scripts/install-deps installs it
  quiet: SKIP_RETURN_CODE=77
  markup: <no JDK 25> & "no roots": scripts/test --all'
  [ "$(cat "$work/out")" = "$expected" ] || { fail "the skipped tests' list differs:"; diff <(echo "$expected") "$work/out"; }
  # A run that skipped nothing adds nothing.
  (cd "$work/run" && ctest -R '^passes$' --output-junit "$work/passed.xml" >>"$work/ctest.log" 2>&1)
  [ -z "$(awk -f "$source_dir/scripts/skips.awk" "$work/passed.xml")" ] || fail "a run without skips lists some"
  ;;
*)
  unknown_case
  ;;
esac
finish_case
