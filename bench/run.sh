#!/bin/bash
# Runs every benchmark and writes the table: per call on JMH (library, JDK,
# jnr-posix, floor), thread scaling, the first call from a new JVM; then the
# native benchmark, which prints only.
#   run.sh --env=BUILD/bench.env --out=DIR [--quick | --cold-start]
# --quick runs every benchmark briefly, under -Xcheck:jni: it shows that
# everything still works and measures nothing worth reading. --cold-start
# measures the first call from a new JVM alone, into DIR/cold-start.md.
set -euo pipefail
env_file="" out="" mode=full
usage="usage: $0 --env=BUILD/bench.env --out=DIR [--quick | --cold-start]"
for arg in "$@"; do
  case $arg in
    --env=*) env_file=${arg#--env=} ;;
    --out=*) out=${arg#--out=} ;;
    --quick) mode=quick ;;
    --cold-start) mode=cold-start ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ -n "$env_file" ] && [ -n "$out" ] || { echo "$usage" >&2; exit 2; }
while IFS='=' read -r key value; do
  [ -n "$key" ] && printf -v "$key" '%s' "$value"
done < "$env_file"
java=${BENCH_JAVA:-${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java}
mkdir -p "$out"
package=com.qel.yoz.common.core.utils.bench

if [ $mode = cold-start ]; then
  "$java" -cp "$bench_classes" $package.ColdStart --env="$env_file" | tee "$out/cold-start.md"
  echo
  echo "wrote $out/cold-start.md"
  exit 0
fi

# JMH's forks get the class path of this JVM; HotSpot prints -Xcheck:jni
# warnings on stdout, where the smoke test looks for them.
quick=()
# Newer JDKs warn about System.load unless native access is granted, and
# about JMH's use of sun.misc.Unsafe (Main gives its forks the same).
host=()
# The feature release: "17" of 'openjdk version "17.0.15"'.
release=$("$java" -version 2>&1 | sed -n 's/.* version "\([0-9]*\).*/\1/p' | head -n 1)
case $release in
  1[0-9]|2[01]) ;;
  2[23]) host=(--enable-native-access=ALL-UNNAMED) ;;
  *) host=(--enable-native-access=ALL-UNNAMED --sun-misc-unsafe-memory-access=allow) ;;
esac
if [ $mode = quick ]; then
  quick=(--quick)
  # JMH refuses to start while another run holds java.io.tmpdir/jmh.lock: the
  # smoke run, which measures nothing, takes a lock of its own, so that it
  # neither stops nor is stopped by a real run or another build's smoke run.
  mkdir -p "$out/tmp"
  host+=(-Xcheck:jni -Djava.io.tmpdir="$out/tmp")
fi
"$java" "${host[@]}" -Dnativeutils.library.path="$library" -Dnativeutils.bench.floor="$floor" \
  -cp "$bench_classes:$jmh_class_path:$jnr_class_path:$jar" \
  $package.Main --env="$env_file" --out="$out" "${quick[@]}" 2>&1

echo
native_options=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
jvm_options=""
if [ $mode = quick ]; then
  native_options=(--benchmark_min_time=0.001)
  jvm_options=-Xcheck:jni
fi
NATIVEUTILS_BENCH_JVM_OPTIONS="$jvm_options" "$native_bench" "${native_options[@]}" 2>&1
