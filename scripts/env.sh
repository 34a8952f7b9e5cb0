# Sourced by the scripts: where the JDK and the build live.
NATIVEUTILS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Debian's JDK 17 unless JAVA_HOME names another; on a machine without
# either, the JDK on PATH.
if [ -z "${JAVA_HOME:-}" ] && [ -d /usr/lib/jvm/java-17-openjdk-amd64 ]; then
  JAVA_HOME=/usr/lib/jvm/java-17-openjdk-amd64
fi
if [ -n "${JAVA_HOME:-}" ]; then
  export JAVA_HOME
  export PATH=$JAVA_HOME/bin:$PATH
fi
# The tests expect a UTF-8 default charset unless they set another one.
case "${LANG:-}" in ""|C|POSIX) export LANG=C.UTF-8 ;; esac
BUILD_DIR=${BUILD_DIR:-$NATIVEUTILS_ROOT/build}
JOBS=${JOBS:-$(nproc)}

# Roots of other processors' C libraries and JDKs (scripts/platform-roots),
# kept between builds, in a place every user may read: the tests start JVMs
# as other users.
if [ "$(id -u)" -eq 0 ]; then
  NATIVEUTILS_ROOTS_DIR=${NATIVEUTILS_ROOTS_DIR:-/var/cache/nativeutils/roots}
else
  NATIVEUTILS_ROOTS_DIR=${NATIVEUTILS_ROOTS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nativeutils/roots}
fi

configure_and_build() {
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  # Always given, so that a folder configured before for other platforms
  # follows NATIVEUTILS_PLATFORMS (empty or unset: the host's alone, and no
  # roots of other processors).
  local roots=""
  [ -n "${NATIVEUTILS_PLATFORMS:-}" ] && roots=$NATIVEUTILS_ROOTS_DIR
  cmake -S "$NATIVEUTILS_ROOT" -B "$BUILD_DIR" -DNATIVEUTILS_WERROR=$werror \
    -DNATIVEUTILS_PLATFORMS="${NATIVEUTILS_PLATFORMS:-}" -DNATIVEUTILS_ROOTS_DIR="$roots" "$@" >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS"
}

# The roots of scripts/platform-roots that the platforms in
# NATIVEUTILS_PLATFORMS ("all", or folders of cmake/platforms.txt) need: a JDK
# for each glibc platform of another processor, musl's files for each musl
# one (a loong64 JDK's root brings the cross root whose compiler builds
# for that processor: scripts/platform-roots unpacks the two together).
platform_roots() {
  local host
  host=$(dpkg --print-architecture)
  # (A processor's JVM root is its Debian architecture's unless tests/platforms/testRoots.txt names another.)
  awk -v want=" ${NATIVEUTILS_PLATFORMS:-} " -v host="$host" '
    FNR == NR { if (/^[^#]/ && NF == 2) jvm[$1] = $2; next }
    /^[^#]/ && NF == 9 && $4 != host && (want == " all " || index(want, " " $1 " ")) {
      print ($3 == "musl" ? "musl-" $4 : ($4 in jvm ? jvm[$4] : $4))
    }' "$NATIVEUTILS_ROOT/tests/platforms/testRoots.txt" "$NATIVEUTILS_ROOT/cmake/platforms.txt" | sort -u
}

# Unpacks the roots that the platforms in NATIVEUTILS_PLATFORMS need; with
# "all", also the JVMs of tests/runtimes/roots.txt.
fetch_platform_roots() {
  local roots
  roots=$(platform_roots)
  # The full run also runs the runtime matrix's JVMs.
  [ "${NATIVEUTILS_PLATFORMS:-}" = all ] &&
    roots+=" $(awk '/^[^#]/ && NF { print $1 }' "$NATIVEUTILS_ROOT/tests/runtimes/roots.txt")"
  [ -z "$roots" ] && return 0
  # shellcheck disable=SC2086
  "$NATIVEUTILS_ROOT/scripts/platform-roots" "$NATIVEUTILS_ROOTS_DIR" $roots
}
