#!/bin/bash
# The sweep of the work folder, in real JVMs: a folder crowded with other
# names does not fill a small heap, and a JVM that ends at once still removes
# what killed JVMs left; a leftover swapped for a link to another folder while
# a JVM examines it (held there by strace) leads the delete nowhere.
#   sweepTest.sh JAVA
# with JAR and PROBE_JAR in the environment.
set -u
java=$1
case_name="the sweep of the work folder"
source "$(dirname "$0")/../support/shell/scriptCase.sh"

native_access=()
jdk_from "$NATIVE_ACCESS_WARNING_JDK" && native_access=(--enable-native-access=ALL-UNNAMED)
copy=libnativeutils-1.0.0.so

sh -c 'exit 0' &
gone=$!
wait $gone
[ -e /proc/$gone ] && skip "pid $gone was taken again at once"
# leftover DIR: what a JVM killed mid-load left in DIR, named for a process that is gone.
leftover() {
  mkdir -m 0700 "$1/nativeutils-$gone-1-killed" && chmod 0700 "$1/nativeutils-$gone-1-killed" &&
    echo old >"$1/nativeutils-$gone-1-killed/$copy" && touch -d "2 minutes ago" "$1/nativeutils-$gone-1-killed"
}

# 100,000 names of 200 bytes (some 25 MB as Java strings) and 2,000 leftovers, in a heap of 16 MB,
# by a JVM whose main method returns as soon as it has asked for the library.
mkdir "$work/crowded"
"$private_tmpfs" "$work/crowded" size=64m bash -c '
  cd "$0" && seq -f "%06.0f" 1 100000 | sed "s/^/$(printf "%0194d" 0)/" | xargs touch || exit 1
  mkdir -m 0700 $(seq -f "nativeutils-$1-%.0f-killed" 1 2000) || exit 1
  for dir in nativeutils-*; do echo old >"$dir/$2"; done
  touch -d "2 minutes ago" nativeutils-* || exit 1
  shift 2
  "$@"
  rc=$?
  ls -A | grep -v "^0" | head -3 | sed "s/^/left: /"
  exit $rc' "$work/crowded" "$gone" "$copy" \
  "$java" -Xcheck:jni -XX:-UsePerfData -Xmx16m -XX:+UseSerialGC "${native_access[@]}" \
  -Djava.io.tmpdir="$work/crowded" -Djava.library.path="$work/empty" -cp "$JAR:$PROBE_JAR" LoaderProbe available \
  >"$work/crowded.out" 2>&1
case $? in
77) echo "a crowded work folder not run: $(cat "$work/crowded.out")" ;;
0)
  grep -qxF "available: true" "$work/crowded.out" || fail "a crowded work folder: not loaded: $(cat "$work/crowded.out")"
  if grep -q "OutOfMemoryError\|^left: " "$work/crowded.out"; then
    fail "a crowded work folder: the leftover stays, or the heap ran out: $(cat "$work/crowded.out")"
  fi
  ;;
*) fail "a crowded work folder: exit status: $(cat "$work/crowded.out")" ;;
esac

# Held by strace after it examined the leftover (a SIGSTOP once it has read its attributes), a JVM
# finds it gone and a link to a folder of root's in its place, holding a file of the copy's name.
command -v strace >/dev/null || skip "no strace"
strace -f -qq -e trace=none true 2>/dev/null || skip "strace cannot trace here"
mkdir "$work/tmp" "$work/victim"
echo kept >"$work/victim/$copy"
leftover "$work/tmp"
examined=$work/tmp/nativeutils-$gone-1-killed
strace -f -qq -o "$work/trace" -P "$examined" -e inject=all:signal=SIGSTOP:when=1 \
  "$java" -XX:-UsePerfData "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -Djava.library.path="$work/empty" \
  -cp "$JAR:$PROBE_JAR" LoaderProbe available >"$work/race.out" 2>&1 &
tracer=$!
swapped=false
# Each stop of the JVM: the first time, the swap; then it runs on. Until the tracer ends.
while kill -0 $tracer 2>/dev/null; do
  jvm=$(pgrep -P $tracer | head -1)
  state=$( [ -n "$jvm" ] && sed -n 's/^State:[[:space:]]*//p' "/proc/$jvm/status" 2>/dev/null)
  case $state in
  [Tt]*)
    if ! $swapped; then
      mv "$examined" "$work/tmp/aside" && ln -s "$work/victim" "$examined" || fail "cannot swap the leftover"
      swapped=true
    fi
    kill -CONT "$jvm"
    ;;
  esac
  sleep 0.05
done
wait $tracer || fail "the traced JVM: exit status $?: $(cat "$work/race.out")"
grep -qxF "available: true" "$work/race.out" || fail "the traced JVM: not loaded: $(cat "$work/race.out")"
$swapped || fail "the JVM never stopped where it examines the leftover: $(cat "$work/trace")"
[ "$(cat "$work/victim/$copy" 2>/dev/null)" = kept ] || fail "the file behind the planted link was deleted"
finish_case
