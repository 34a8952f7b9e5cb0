#!/bin/bash
# What a failed load says: a work directory named by -Dnativeutils.work.dir
# that is missing, or is not a directory, is named as such (and not
# created); bundled bytes that are not what the build recorded are refused,
# and a bundled file that is not this library is said to be one, in plain
# words.
#   messagesTest.sh JAVA [OPTIONS...]
# with JAR and PROBE_JAR (LoaderProbe) in the environment.
set -u
java=$1
shift
case_name="load failure messages"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
touch "$work/file"
# NAME  what the message says it is  the fix
while IFS='|' read -r name said fix; do
  dir=$work/$name
  checked_jvm "$work/out" "$work/out" "$@" -Dnativeutils.work.dir="$dir" -cp "$JAR:$PROBE_JAR" LoaderProbe status </dev/null ||
    fail "exit status $?"
  grep -qxF "available: false" "$work/out" || fail "$dir: $(cat "$work/out")"
  grep -qF "the work directory $dir (-Dnativeutils.work.dir) $said" "$work/out" ||
    fail "$dir: not named as what it is: $(cat "$work/out")"
  grep -qxF "${fix//DIR_NAMED/$dir}" "$work/out" || fail "$dir: no fix: $(cat "$work/out")"
done <<'CASES'
missing|does not exist|Create the directory DIR_NAMED, or set -Dnativeutils.work.dir=DIR to an existing one.
file|is not a directory but a file|Set -Dnativeutils.work.dir=DIR to a directory: DIR_NAMED is a file.
CASES
[ -e "$work/missing" ] && fail "the missing work directory was created"

# The jar with other bytes in the place of the bundled library: refused
# before loading, as they are not what the build recorded (one byte changed,
# another library), and nothing is left; with a record rewritten to match,
# the other library loads and is found not to be this one.
checked_jvm "$work/out" "$work/out" "$@" -cp "$JAR:$PROBE_JAR" LoaderProbe status </dev/null || fail "exit status $?"
folder=$(sed -n 's|^loaded from: bundled resource \([^/]*\)/.*|\1|p' "$work/out")
resource=com/qel/yoz/common/core/utils/$folder/libnativeutils.so
record=com/qel/yoz/common/core/utils/bundled-libraries
crc32() { gzip -c -n "$1" | tail -c8 | head -c4 | od -An -tx1 | awk '{print $4 $3 $2 $1}'; }
repack() { # repack NAME FILE [RECORD]: a copy of the jar with FILE as the library (and RECORD as the record)
  rm -rf "$work/repacked" && mkdir -p "$work/repacked/$(dirname "$resource")" && cp "$JAR" "$work/$1.jar" &&
    cp "$2" "$work/repacked/$resource" && { [ -z "${3:-}" ] || cp "$3" "$work/repacked/$record"; } &&
    "$(dirname "$java")/jar" --update --file "$work/$1.jar" -C "$work/repacked" . || fail "cannot repack the jar"
}
mkdir "$work/tmp"
unzip -p "$JAR" "$resource" >"$work/ours.so"
cp "$work/ours.so" "$work/flipped.so"
printf '\x00' | dd of="$work/flipped.so" bs=1 seek=4096 conv=notrunc 2>/dev/null
cmp -s "$work/ours.so" "$work/flipped.so" && printf '\x01' | dd of="$work/flipped.so" bs=1 seek=4096 conv=notrunc 2>/dev/null
other=$(ldconfig -p 2>/dev/null | sed -n 's/^\s*libz\.so\.1 .*=> //p' | head -1)
cases=(flipped)
[ -n "$other" ] && [ -e "$other" ] && cp "$other" "$work/other.so" && cases+=(other)
for bytes in "${cases[@]}"; do
  repack "$bytes" "$work/$bytes.so"
  checked_jvm "$work/out" "$work/out" "$@" -Djava.io.tmpdir="$work/tmp" -Djava.library.path="$work/empty" \
    -Dnativeutils.platform="$folder" -cp "$work/$bytes.jar:$PROBE_JAR" LoaderProbe status </dev/null || fail "exit status $?"
  grep -qF "$resource: not loaded, its bytes are not those this jar was built with: $(stat -c %s "$work/$bytes.so") bytes, CRC-32 $(crc32 "$work/$bytes.so" | sed 's/^0*//'), where the build recorded $(stat -c %s "$work/ours.so") bytes, CRC-32 $(crc32 "$work/ours.so" | sed 's/^0*//') (a repackaged or damaged jar)" "$work/out" ||
    fail "$bytes: not refused as unrecorded bytes: $(cat "$work/out")"
  grep -qxF "Use the jar as built, not a repackaged copy." "$work/out" || fail "$bytes: no fix: $(cat "$work/out")"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$bytes: left in the work directory: $(ls "$work/tmp")"
done
# No record at all: nothing to check against, nothing loaded.
mkdir "$work/unrecorded"
unzip -q -d "$work/unrecorded" "$JAR" && rm "$work/unrecorded/$record" &&
  "$(dirname "$java")/jar" --create --file "$work/unrecorded.jar" --manifest "$work/unrecorded/META-INF/MANIFEST.MF" \
    -C "$work/unrecorded" com || fail "cannot remove the record"
checked_jvm "$work/out" "$work/out" "$@" -Djava.io.tmpdir="$work/tmp" -Djava.library.path="$work/empty" \
  -cp "$work/unrecorded.jar:$PROBE_JAR" LoaderProbe status </dev/null || fail "exit status $?"
grep -qF "$resource: not loaded, the jar holds no record of its size and checksum to check it against" "$work/out" ||
  fail "no record: $(cat "$work/out")"
if [ "${cases[1]:-}" = other ]; then
  printf '%s %s %s\n' "$folder" "$(stat -c %s "$work/other.so")" "$(crc32 "$work/other.so")" >"$work/record"
  repack foreign "$work/other.so" "$work/record"
  checked_jvm "$work/out" "$work/out" "$@" -Djava.io.tmpdir="$work/tmp" -Dnativeutils.platform="$folder" \
    -cp "$work/foreign.jar:$PROBE_JAR" LoaderProbe status </dev/null || fail "exit status $?"
  grep -qF "and deleted once loaded: that file loaded, but it does not hold this library" "$work/out" ||
    fail "foreign bundled file: $(cat "$work/out")"
  if grep -q "loaded loaded" "$work/out"; then fail "a doubled word: $(cat "$work/out")"; fi
else
  echo "no libz.so.1 to stand in for a foreign bundled library: that case not run"
fi

# A folder chosen by -Dnativeutils.platform whose library cannot load here:
# the message says the property chose it, and what the jar was built with.
head -c 100 "$work/ours.so" >"$work/short.so"
chosen=linux-chosen
resource=com/qel/yoz/common/core/utils/$chosen/libnativeutils.so
{ unzip -p "$JAR" "$record"; printf '%s %s %s\n' "$chosen" 100 "$(crc32 "$work/short.so")"; } >"$work/record"
repack chosen "$work/short.so" "$work/record"
checked_jvm "$work/out" "$work/out" "$@" -Djava.io.tmpdir="$work/tmp" -Djava.library.path="$work/empty" \
  -Dnativeutils.platform=$chosen -cp "$work/chosen.jar:$PROBE_JAR" LoaderProbe status </dev/null || fail "exit status $?"
grep -qF "the folder $chosen was chosen by -Dnativeutils.platform=$chosen (this system's is $folder); this jar was built with the libraries for $folder" "$work/out" ||
  fail "the chosen folder: not said: $(cat "$work/out")"
grep -qF "Leave -Dnativeutils.platform unset to load the library for this system" "$work/out" ||
  fail "the chosen folder: no fix: $(cat "$work/out")"
finish_case
