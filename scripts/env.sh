# Sourced by the scripts: where the JDK and the build live.
NATIVEUTILS_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
export PATH=$JAVA_HOME/bin:$PATH
# The tests expect a UTF-8 default charset unless they set another one.
case "${LANG:-}" in ""|C|POSIX) export LANG=C.UTF-8 ;; esac
BUILD_DIR=${BUILD_DIR:-$NATIVEUTILS_ROOT/build}
JOBS=${JOBS:-$(nproc)}

configure_and_build() {
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S "$NATIVEUTILS_ROOT" -B "$BUILD_DIR" -DNATIVEUTILS_WERROR=$werror "$@" >/dev/null
  cmake --build "$BUILD_DIR" -j "$JOBS"
}
