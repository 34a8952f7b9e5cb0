#!/bin/bash
# Runs the Java harness (library, JDK, jnr-posix and the floor program side by
# side, then thread scaling), the native benchmark and the first call from a
# new JVM, and draws the charts.
#   run.sh --env=BUILD/bench.env --out=DIR [--quick | --cold-start]
# --quick runs a few iterations only, under -Xcheck:jni: it shows that
# everything still works and measures nothing worth reading. --cold-start
# measures the first call from a new JVM alone, into DIR/cold-start.md.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
env_file="" out="" quick=0 cold_only=0
for arg in "$@"; do
  case $arg in
    --env=*) env_file=${arg#--env=} ;;
    --out=*) out=${arg#--out=} ;;
    --quick) quick=1 ;;
    --cold-start) cold_only=1 ;;
    *) echo "usage: $0 --env=BUILD/bench.env --out=DIR [--quick | --cold-start]" >&2; exit 2 ;;
  esac
done
[ -n "$env_file" ] && [ -n "$out" ] || { echo "usage: $0 --env=BUILD/bench.env --out=DIR [--quick | --cold-start]" >&2; exit 2; }
while IFS='=' read -r key value; do
  [ -n "$key" ] && printf -v "$key" '%s' "$value"
done < "$env_file"
# BENCH_JAVA=/path/to/bin/java runs the harness on another JDK; jnr-posix runs on 17 only.
java=${BENCH_JAVA:-${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java}
case $("$java" -version 2>&1) in *'version "17'[.\"]*) ;; *) jnr_class_path="" ;; esac
mkdir -p "$out"

# Whole JVMs, a first call each, in interleaved rounds.
cold_rounds=41
[ $quick = 1 ] && cold_rounds=3
cold_start() {
  "$java" -cp "$bench_jar" com.qel.yoz.common.core.utils.bench.ColdStart \
    --env="$env_file" --rounds=$cold_rounds --java="$java" > "$out/cold-start.md"
  cat "$out/cold-start.md"
}
if [ $cold_only = 1 ]; then
  cold_start
  echo
  echo "wrote $out/cold-start.md"
  exit 0
fi

jvm_options=() harness_options=() native_options=()
if [ $quick = 1 ]; then
  jvm_options=(-Xcheck:jni)
  harness_options=(--quick)
  native_options=(--benchmark_min_time=0.001)
else
  native_options=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
fi

class_path=$jar:$bench_jar${jnr_class_path:+:$jnr_class_path}
harness_jvm=("${jvm_options[@]}")
# Newer JDKs warn about System.load unless native access is granted.
if [ -z "$jnr_class_path" ] && "$java" --enable-native-access=ALL-UNNAMED -version >/dev/null 2>&1; then
  harness_jvm+=(--enable-native-access=ALL-UNNAMED)
fi
# HotSpot prints -Xcheck:jni warnings on stdout, where the smoke test looks for them.
"$java" "${harness_jvm[@]}" -Dnativeutils.library.path="$library" -cp "$class_path" \
  com.qel.yoz.common.core.utils.bench.Bench --floor="$floor" --out="$out" "${harness_options[@]}" \
  2>&1

echo
NATIVEUTILS_BENCH_JVM_OPTIONS="${jvm_options[*]}" "$native_bench" "${native_options[@]}" \
  --benchmark_out="$out/native.json" --benchmark_out_format=json 2>&1 | tee "$out/native.txt"

echo
cold_start
{ echo; cat "$out/cold-start.md"; } >> "$out/table.md"

gnuplot -e "out_dir='$out'" "$here/chart.gp"
echo
echo "wrote $out/table.md, $out/native.txt, $out/chart.svg and $out/scaling.svg"
