#!/bin/bash
# Installs the build into a fresh prefix, then serves a C program from it
# through find_package and through pkg-config, and a Java program from its jar.
#   installTest.sh BUILD_DIR JAVA
set -u
build=$1
java=$2
case_name="installed tree serves find_package, pkg-config and java -jar"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/scriptCase.sh"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; exit 1; }
libdir=$(cd "$prefix" && ls -d lib* | head -1)
for f in include/nativeUtils.h "$libdir"/libnativeutils.so "$libdir"/pkgconfig/nativeutils.pc \
    "$libdir"/cmake/nativeutils/nativeutilsConfig.cmake share/java/nativeutils.jar; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# The real library carries the version that System.loadLibrary asks for.
[ -L "$prefix/$libdir/libnativeutils.so" ] || fail "libnativeutils.so is not a link"
ls "$prefix/$libdir"/libnativeutils-*.so >/dev/null 2>&1 || fail "no versioned library"

# Fixtures on the real file system.
mkdir "$work/dir"
touch "$work/file"
ln -s "$work/dir" "$work/abs-link"
ln -s "../file" "$work/dir/rel-link"
ln -s "$work/nowhere" "$work/dangling"
expected=$(cat <<OUT
/ 2 (null)
$work/file 0 (null)
$work/dir 0 (null)
$work/abs-link 1 $work/dir
$work/dir/rel-link 1 ../file
$work/dangling 1 $work/nowhere
$work/missing 0 (null)
OUT
)
run_consumer() { # run_consumer HOW BINARY
  local got
  got=$(LD_LIBRARY_PATH="$prefix/$libdir" "$2" / "$work/file" "$work/dir" "$work/abs-link" \
    "$work/dir/rel-link" "$work/dangling" "$work/missing") || { fail "$1: consumer exit status $?"; return; }
  [ "$got" = "$expected" ] || { fail "$1: answers differ"; diff <(echo "$expected") <(echo "$got"); }
  readelf -d "$2" | grep -q 'NEEDED.*\[libnativeutils.so\]' || fail "$1: not linked by name against libnativeutils.so"
}

# find_package
mkdir "$work/consumer"
cp "$here/consumer.c" "$work/consumer/"
cp "$here/CMakeLists.consumer.txt" "$work/consumer/CMakeLists.txt"
if cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/consumer/build" >>"$work/cmake.log" 2>&1; then
  run_consumer find_package "$work/consumer/build/consumer"
else
  cat "$work/cmake.log"
  fail "find_package(nativeutils) build"
fi

# pkg-config
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
if flags=$(pkg-config --cflags --libs nativeutils) &&
    cc -std=c11 -Wall -Werror -o "$work/consumer-pc" "$here/consumer.c" $flags; then
  run_consumer pkg-config "$work/consumer-pc"
else
  fail "pkg-config build (flags: ${flags:-none})"
fi
[ "$(pkg-config --modversion nativeutils)" = "$(unzip -p "$prefix/share/java/nativeutils.jar" META-INF/MANIFEST.MF |
  sed -n 's/^Implementation-Version: *\([^\r]*\).*/\1/p')" ] || fail "pkg-config version differs from the jar's"

# The installed jar runs on its own; classes without a bundled library find
# the installed one by its versioned name on java.library.path.
out=$("$java" -Xcheck:jni -Djava.io.tmpdir="$work" -jar "$prefix/share/java/nativeutils.jar" / 2>&1) || fail "java -jar exit status $?"
echo "$out" | grep -Eq '^/ +mount point ' || fail "installed jar: $out"
echo "$out" | grep -q WARNING && fail "warning from the installed jar: $out"
out=$("$java" -Xcheck:jni -Djava.library.path="$prefix/$libdir" -cp "$build/nativeutils-classes.jar" \
  com.qel.yoz.common.core.utils.PathExaminer / 2>&1) || fail "classes without a bundled library: exit status $?"
echo "$out" | grep -Eq '^/ +mount point ' || fail "installed library by its versioned name: $out"
echo "$out" | grep -q WARNING && fail "warning: $out"

finish_case
