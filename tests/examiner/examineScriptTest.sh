#!/bin/bash
# scripts/examine as a new user meets it, in a copy of the source tree with
# no build, JAVA_HOME unset (CMake takes the JDK of javac on PATH):
#   examineScriptTest.sh SOURCE_DIR JAVA
set -u
source_dir=$1
java=$2
case_name=examine_script
source "$(dirname "$0")/../support/shell/scriptCase.sh"
tree=$work/tree
mkdir "$tree"
copy_source_tree "$tree"
export PATH=$(dirname "$java"):$PATH
examine() { env -u JAVA_HOME "$tree/scripts/examine" "$@"; }

examine --help >"$work/out" 2>"$work/err" || fail "--help: exit status $?"
grep -q '^usage: scripts/examine \[--json\] \[--\] PATH\.\.\.$' "$work/out" || fail "--help text: $(cat "$work/out")"
[ ! -e "$tree/build-examine" ] || fail "--help built something"

# The front page's example: paths it makes, and paths every machine has.
ln -s /etc "$work/link"
ln -s /nowhere "$work/dangling"
examine / "$work/link" "$work/dangling" /missing >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "first run: exit status $status, want 1 (/missing)"
for step in "first run: installing" "configuring the library and the jar" "building them"; do
  grep -q "^examine: $step" "$work/err" || fail "the first run does not say it is $step: $(cat "$work/err")"
done
grep -Eq "^$work/link +symbolic link .* -> /etc$" "$work/out" || fail "first run answers: $(cat "$work/out")"
grep -Eq "^/missing +cannot be examined: no such file or directory$" "$work/out" || fail "missing path: $(cat "$work/out")"
[ -f "$tree/build-examine/nativeutils.jar" ] || fail "no jar in build-examine/"
[ ! -e "$tree/build-examine/tests" ] || fail "the tests were configured too"

examine --json / >"$work/out" 2>"$work/err" || fail "second run: exit status $?"
[ ! -s "$work/err" ] || fail "the second run says more than its answers: $(cat "$work/err")"
grep -q '"kind":"mount_point"' "$work/out" || fail "second run answers: $(cat "$work/out")"
finish_case
