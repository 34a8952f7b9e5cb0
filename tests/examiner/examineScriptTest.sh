#!/bin/bash
# scripts/examine as a new user meets it, in a copy of the source tree with
# no build, JAVA_HOME unset (CMake takes the JDK of javac on PATH):
#   examineScriptTest.sh SOURCE_DIR JAVA [CASE]
# CASE first_run (the default) as root; not_root as uid 65534, with tools
# missing from the PATH, with no apt or sudo, and with a build folder root made.
set -u
source_dir=$1
java=$2
case_name=${3:-first_run}
source "$(dirname "$0")/../support/shell/scriptCase.sh"
tree=$work/tree
mkdir "$tree"
copy_source_tree "$tree"
export PATH=$(dirname "$java"):$PATH
examine() { env -u JAVA_HOME "$tree/scripts/examine" "$@"; }

# path_without NAME...: a folder of links to every command on the PATH but
# those NAMEs; prints its path.
path_without() {
  local bin dir command
  bin=$work/path-without-$(echo "$@" | tr ' ' -)
  mkdir "$bin"
  IFS=: read -ra dirs <<<"$PATH"
  for dir in "${dirs[@]}"; do
    for command in "$dir"/*; do
      [ -x "$command" ] && [ ! -d "$command" ] || continue
      [[ " $* " == *" ${command##*/} "* ]] && continue
      [ -e "$bin/${command##*/}" ] || ln -s "$command" "$bin/${command##*/}"
    done
  done
  echo "$bin"
}

if [ "$case_name" = not_root ]; then
  command -v setpriv >/dev/null || skip "no setpriv"
  setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null || skip "cannot drop root with setpriv"
  chmod -R a+rX "$work"
  mkdir -m 1777 "$work/tmp"
  mkdir "$work/home" && chown 65534:65534 "$work/home"
  # as_nobody PATH BUILD_DIR COMMAND ARGS...: COMMAND as uid 65534 (an empty
  # BUILD_DIR: the tree's build-examine/); stdout in out, stderr in err and
  # shown, the exit status in status.
  as_nobody() {
    local path=$1 build=$2
    shift 2
    setpriv --reuid=65534 --regid=65534 --clear-groups env -u JAVA_HOME -u CXX HOME="$work/home" \
      TMPDIR="$work/tmp" PATH="$path" ${build:+EXAMINE_BUILD_DIR="$build"} "$@" \
      >"$work/out" 2>"$work/err" </dev/null
    status=$?
    cat "$work/err"
  }
  # refused WHAT PATTERN...: the run exited 1, its standard error holding a
  # line of each PATTERN, and no shell's error.
  refused() {
    local what=$1 pattern
    shift
    [ $status -eq 1 ] || fail "$what: exit status $status, want 1"
    for pattern in "$@"; do
      grep -q -- "$pattern" "$work/err" || fail "$what: no line $pattern"
    done
    if grep -q "command not found\|Permission denied" "$work/err"; then fail "$what: a shell's error shown"; fi
  }
  no_apt=$(path_without sudo apt-get apt dpkg dpkg-query)

  # A tool missing: named, with the one command that installs it; nothing built.
  as_nobody "$(path_without cmake sudo apt-get apt dpkg dpkg-query)" "$work/home/build" "$tree/scripts/examine" /
  refused "cmake missing" "^examine: building the library and the jar needs what is not on the PATH: cmake$" \
    "^examine: as root, this installs it: apt-get install -y --no-install-recommends cmake$"
  [ ! -e "$work/home/build/nativeutils.jar" ] || fail "cmake missing: a jar was built"

  # A build-examine/ root made: named, with the way to choose another.
  mkdir "$tree/build-examine" && echo "root's log" >"$tree/build-examine/examine.log"
  as_nobody "$no_apt" "" "$tree/scripts/examine" /
  refused "root's build-examine/" "^examine: cannot write in the build folder $tree/build-examine " "EXAMINE_BUILD_DIR="
  grep -q "root's log" "$work/err" && fail "root's build-examine/: the old log shown"

  # install-deps, finding packages missing (no dpkg to ask) with neither root nor sudo.
  as_nobody "$no_apt" "" "$tree/scripts/install-deps" build
  refused "install-deps without root or sudo" "^install-deps: as root: apt-get install -y --no-install-recommends .*cmake"

  # Every tool on the PATH, no apt, no sudo: it builds and examines.
  as_nobody "$no_apt" "$work/home/build" "$tree/scripts/examine" --json /
  [ $status -eq 0 ] || fail "tools on the PATH: exit status $status, want 0"
  jq -e '.paths[0].kind == "mount_point" and .process.administrator == false' "$work/out" >/dev/null ||
    fail "tools on the PATH: answers: $(cat "$work/out")"
  finish_case
fi
[ "$case_name" = first_run ] || unknown_case

examine --help >"$work/out" 2>"$work/err" || fail "--help: exit status $?"
grep -q '^usage: scripts/examine \[--json\] \[--\] PATH\.\.\.$' "$work/out" || fail "--help text: $(cat "$work/out")"
[ ! -e "$tree/build-examine" ] || fail "--help built something"

# The front page's example: paths it makes, and paths every machine has.
ln -s /etc "$work/link"
ln -s /nowhere "$work/dangling"
examine / "$work/link" "$work/dangling" /missing >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "first run: exit status $status, want 1 (/missing)"
for step in "configuring the library and the jar" "building them"; do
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
