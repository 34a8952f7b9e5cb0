#!/bin/bash
# What a failed load says: a work directory named by -Dnativeutils.work.dir
# that is missing, or is not a directory, is named as such (and not
# created); a bundled file that is not this library is said to be one, in
# plain words.
#   loadMessagesTest.sh JAVA [OPTIONS...]
# with JAR and PROBE_JAR in the environment.
set -u
java=$1
shift
case_name="load failure messages"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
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

# The jar with another library in the place of the bundled one.
other=$(ldconfig -p 2>/dev/null | sed -n 's/^\s*libz\.so\.1 .*=> //p' | head -1)
if [ -n "$other" ] && [ -e "$other" ]; then
  resource=$(unzip -Z1 "$JAR" | grep '/libnativeutils\.so$' | head -1)
  mkdir -p "$work/repacked/$(dirname "$resource")"
  cp "$JAR" "$work/foreign.jar"
  cp "$other" "$work/repacked/$resource"
  "$(dirname "$java")/jar" --update --file "$work/foreign.jar" -C "$work/repacked" "$resource" || fail "cannot repack the jar"
  checked_jvm "$work/out" "$work/out" "$@" -Djava.io.tmpdir="$work" -Dnativeutils.platform="$(basename "$(dirname "$resource")")" \
    -cp "$work/foreign.jar:$PROBE_JAR" shops.Probe </dev/null || fail "exit status $?"
  grep -qF "and deleted once loaded: that file loaded, but it does not hold this library" "$work/out" ||
    fail "foreign bundled file: $(cat "$work/out")"
  if grep -q "loaded loaded" "$work/out"; then fail "a doubled word: $(cat "$work/out")"; fi
else
  echo "no libz.so.1 to stand in for a foreign bundled library: that case not run"
fi
finish_case
