#!/bin/bash
# A work directory named by -Dnativeutils.work.dir that is missing, or is
# not a directory, is named as such in the failure (and not created).
#   workDirTest.sh JAVA [OPTIONS...]
# with JAR and PROBE_JAR in the environment.
set -u
java=$1
shift
case_name="a work directory that is not there"
source "$(dirname "$0")/../support/scriptCase.sh"
touch "$work/file"
for named in "$work/missing:does not exist" "$work/file:is not a directory"; do
  dir=${named%%:*}
  checked_jvm "$work/out" "$work/out" "$@" -Dnativeutils.work.dir="$dir" -cp "$JAR:$PROBE_JAR" shops.Probe </dev/null ||
    fail "exit status $?"
  grep -qxF "available: false" "$work/out" || fail "$dir: $(cat "$work/out")"
  grep -qF "the work directory $dir (-Dnativeutils.work.dir) ${named#*:}" "$work/out" ||
    fail "$dir: not named as missing: $(cat "$work/out")"
  grep -qF "Create the directory $dir, or set -Dnativeutils.work.dir=DIR to an existing one." "$work/out" ||
    fail "$dir: no fix: $(cat "$work/out")"
done
[ -e "$work/missing" ] && fail "the missing work directory was created"
finish_case
