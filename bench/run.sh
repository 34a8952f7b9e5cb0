#!/bin/bash
# Runs benchmarks and writes their table, DIR/table.md: the per-call
# benchmarks on JMH (library, JDK, jnr-posix, floor) and the studies, thread
# scaling and the first call from a new JVM; then the native benchmark, which
# prints only. Every part unless some are named; a study runs once the target
# bench_studies is built.
#   run.sh --env=BUILD/bench.env --out=DIR [--quick] [per-call] [scaling] [cold-start] [native]
# --quick runs each part briefly, under -Xcheck:jni: it shows that everything
# still works and measures nothing worth reading.
set -euo pipefail
env_file="" out="" quick=() parts=()
usage="usage: $0 --env=BUILD/bench.env --out=DIR [--quick] [per-call] [scaling] [cold-start] [native]"
for arg in "$@"; do
  case $arg in
    --env=*) env_file=${arg#--env=} ;;
    --out=*) out=${arg#--out=} ;;
    --quick) quick=(--quick) ;;
    -h | --help) echo "$usage"; sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    per-call|scaling|cold-start|native) parts+=("$arg") ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[ -n "$env_file" ] && [ -n "$out" ] || { echo "$usage" >&2; exit 2; }
[ ${#parts[@]} -gt 0 ] || parts=(per-call scaling cold-start native)
while IFS='=' read -r key value; do
  [ -n "$key" ] && printf -v "$key" '%s' "$value"
done < "$env_file"
java=${BENCH_JAVA:-${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}/bin/java}
mkdir -p "$out"
package=com.qel.yoz.common.core.utils.bench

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
native_options=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
jvm_options=""
if [ ${#quick[@]} -gt 0 ]; then
  # JMH refuses to start while another run holds java.io.tmpdir/jmh.lock: a
  # quick run, which measures nothing, takes a lock of its own, so that it
  # neither stops nor is stopped by a real run or another build's quick run.
  # Its fixtures lie there too.
  mkdir -p "$out/tmp"
  export TMPDIR=$out/tmp
  host+=(-Xcheck:jni -Djava.io.tmpdir="$out/tmp")
  native_options=(--benchmark_min_time=0.001)
  jvm_options=-Xcheck:jni
fi

# Runs a Java part: its class path, its main class; it writes DIR/PART.md.
# HotSpot prints -Xcheck:jni warnings on stdout, where the smoke tests look.
java_part() {
  "$java" "${host[@]}" -Dnativeutils.library.path="$library" -Dnativeutils.bench.floor="$floor" \
    -cp "$2" "$package.$3" --env="$env_file" --table="$out/$1.md" "${quick[@]}" 2>&1
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
tables=()
for part in "${parts[@]}"; do
  case $part in
    per-call) java_part per-call "$bench_classes:$jmh_class_path:$jnr_class_path:$jar" Main ;;
    scaling) java_part scaling "${scaling_classes:?build the target bench_studies}:$bench_classes:$jar" Scaling ;;
    cold-start) java_part cold-start "${cold_start_classes:?build the target bench_studies}:$bench_classes" ColdStart ;;
    native)
      echo
      NATIVEUTILS_BENCH_JVM_OPTIONS="$jvm_options" "${native_bench:?build the target bench_studies}" \
        "${native_options[@]}" 2>&1
      continue ;;
  esac
  tables+=("$out/$part.md")
done
[ ${#tables[@]} -gt 0 ] || exit 0

jvm=$("$java" -XshowSettings:properties -version 2>&1 |
  sed -n 's/^ *java\.vm\.\(name\|version\) = //p' | paste -sd' ')
cpu=$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)
{
  printf 'Run %s on %s, %d cores; JVM %s; jnr-posix %s; load average before %s, after %s.\n\n' \
    "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "${cpu:-$(uname -m)}" "$(nproc)" "$jvm" "$jnr_version" \
    "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
  cat "${tables[@]}"
} > "$out/table.md"
rm -f "${tables[@]}"
echo
echo "wrote $out/table.md"
