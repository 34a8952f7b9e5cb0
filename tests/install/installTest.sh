#!/bin/bash
# Installs the build into a fresh prefix, then serves a C program from it
# through find_package and through pkg-config (also through a link to the
# .pc file), and a Java program from its jar; and into a prefix with a space
# and a byte outside ASCII, which find_package serves from and the .pc
# file's variables name. The C programs are built against a JDK in another
# place than the one the library was built with, or against none.
#   installTest.sh BUILD_DIR JAVA BUILD_JDK [OTHER_JDK]
set -u
build=$1
java=$2
build_jdk=$3
other_jdk=${4:-}
case_name="installed tree serves find_package, pkg-config and java -jar"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/shell/scriptCase.sh"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; exit 1; }
libdir=$(cd "$prefix" && ls -d lib* | head -1)
for f in include/nativeUtils.h "$libdir"/libnativeutils.so "$libdir"/pkgconfig/nativeutils.pc \
    "$libdir"/cmake/nativeutils/nativeutilsConfig.cmake share/java/nativeutils.jar; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# The real library carries the version that the loader looks for on java.library.path.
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
run_consumer() { # run_consumer HOW BINARY [PREFIX]
  local got
  got=$(LD_LIBRARY_PATH="${3:-$prefix}/$libdir" "$2" / "$work/file" "$work/dir" "$work/abs-link" \
    "$work/dir/rel-link" "$work/dangling" "$work/missing") || { fail "$1: consumer exit status $?"; return; }
  [ "$got" = "$expected" ] || { fail "$1: answers differ"; diff <(echo "$expected") <(echo "$got"); }
  readelf -d "$2" | grep -q 'NEEDED.*\[libnativeutils.so\]' || fail "$1: not linked by name against libnativeutils.so"
}

# Nothing installed names the JDK the library was built with.
build_jdk_real=$(readlink -f "$build_jdk")
if grep -rlE "$build_jdk|$build_jdk_real" "$prefix/$libdir/cmake" "$prefix/$libdir/pkgconfig"; then
  fail "the CMake package or the .pc file names the build machine's JDK"
fi
# The consumer's JDK: another JDK where there is one, else the build's JDK
# seen through links under another path.
if [ -z "$other_jdk" ] || [ ! -e "$other_jdk/include/jni.h" ]; then
  other_jdk=$work/elsewhere/jdk
  mkdir -p "$other_jdk"
  ln -s "$build_jdk_real"/* "$other_jdk/"
fi

# find_package, with the consumer's JDK in JAVA_HOME
mkdir "$work/consumer"
cp "$here/consumer.c" "$work/consumer/"
cp "$here/CMakeLists.consumer.txt" "$work/consumer/CMakeLists.txt"
if JAVA_HOME=$other_jdk cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/cmake.log" 2>&1 && cmake --build "$work/consumer/build" >>"$work/cmake.log" 2>&1; then
  run_consumer find_package "$work/consumer/build/consumer"
  grep -q -- "-isystem $other_jdk/include\|-I$other_jdk/include" "$work/consumer/build/CMakeFiles/consumer.dir/flags.make" ||
    fail "find_package: the consumer's JDK is not the one used: $(grep _INCLUDES "$work/consumer/build/CMakeFiles/consumer.dir/flags.make")"
else
  cat "$work/cmake.log"
  fail "find_package(nativeutils) build with JAVA_HOME=$other_jdk"
fi

# pkg-config: no JNI flags of its own; a JNI user adds their JDK's folders.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
jni_flags="-I$other_jdk/include -I$other_jdk/include/linux"
if flags=$(pkg-config --cflags --libs nativeutils) &&
    cc -std=c11 -Wall -Werror -o "$work/consumer-pc" "$here/consumer.c" $flags $jni_flags; then
  run_consumer pkg-config "$work/consumer-pc"
else
  fail "pkg-config build (flags: ${flags:-none} $jni_flags)"
fi
# Through a link to the .pc file, as one links it into a folder pkg-config
# searches: the same flags, the prefix being written in the file.
mkdir "$work/linked"
ln -s "$prefix/$libdir/pkgconfig/nativeutils.pc" "$work/linked/nativeutils.pc"
linked=$(PKG_CONFIG_PATH=$work/linked pkg-config --cflags --libs nativeutils)
[ "$linked" = "$flags" ] || fail "through a link to the .pc file: $linked, not $flags"
# Read without the prefix: a clone's own folder may have "java" or "jvm" in its name.
pc_cflags=$(pkg-config --cflags nativeutils)
case " ${pc_cflags//$prefix/PREFIX} " in
*jvm*|*java*) fail "the .pc file carries JNI flags: $pc_cflags" ;;
esac

# A C program that uses only the link functions needs no JDK at all.
if echo '#include <jni.h>' | cc -E - >/dev/null 2>&1; then
  echo "note: <jni.h> is on the compiler's default path here; the build without a JDK is still checked"
fi
if cc -std=c11 -Wall -Werror -DNATIVEUTILS_NO_JNI -o "$work/links-only" "$here/linksOnly.c" $flags &&
    cc -std=c11 -Wall -Werror -o "$work/links-only-auto" "$here/linksOnly.c" $flags; then
  run_consumer "without a JDK" "$work/links-only"
  run_consumer "without a JDK, found by the header" "$work/links-only-auto"
else
  fail "a C program using only GetLinkType and GetLinkTarget does not build without a JDK"
fi
[ "$(pkg-config --modversion nativeutils)" = "$(unzip -p "$prefix/share/java/nativeutils.jar" META-INF/MANIFEST.MF |
  sed -n 's/^Implementation-Version: *\([^\r]*\).*/\1/p')" ] || fail "pkg-config version differs from the jar's"

# A prefix with a space and a byte outside ASCII: the .pc file's variables
# name it exactly (its flags cannot: a shell splits them at spaces, and
# pkgconf escapes such bytes), and find_package serves from it.
odd="$work/with space/$(printf 'caf\303\251')"
if cmake --install "$build" --prefix "$odd" >"$work/install-odd.log" 2>&1; then
  for row in "prefix $odd" "includedir $odd/include" "libdir $odd/$libdir" "jar $odd/share/java/nativeutils.jar"; do
    variable=${row%% *}
    got=$(PKG_CONFIG_PATH="$odd/$libdir/pkgconfig" pkg-config --variable="$variable" nativeutils)
    [ "$got" = "${row#* }" ] || fail "under a prefix with a space and a byte outside ASCII, $variable is $got"
  done
  if cmake -S "$work/consumer" -B "$work/consumer/build-odd" -DCMAKE_PREFIX_PATH="$odd" >"$work/cmake-odd.log" 2>&1 &&
      cmake --build "$work/consumer/build-odd" >>"$work/cmake-odd.log" 2>&1; then
    run_consumer "find_package under a prefix with a space and a byte outside ASCII" "$work/consumer/build-odd/consumer" "$odd"
  else
    cat "$work/cmake-odd.log"
    fail "find_package(nativeutils) under $odd"
  fi
else
  cat "$work/install-odd.log"
  fail "cmake --install under $odd"
fi

# The installed jar runs on its own; classes without a bundled library find
# the installed one by its versioned name on java.library.path.
out=$("$java" -Xcheck:jni -XX:-UsePerfData -Djava.io.tmpdir="$work" -jar "$prefix/share/java/nativeutils.jar" / 2>&1) || fail "java -jar exit status $?"
echo "$out" | grep -Eq '^/ +mount point ' || fail "installed jar: $out"
echo "$out" | grep -q WARNING && fail "warning from the installed jar: $out"
out=$("$java" -Xcheck:jni -XX:-UsePerfData -Djava.library.path="$prefix/$libdir" -cp "$build/nativeutils-classes.jar" \
  com.qel.yoz.common.core.utils.examiner.PathExaminer / 2>&1) || fail "classes without a bundled library: exit status $?"
echo "$out" | grep -Eq '^/ +mount point ' || fail "installed library by its versioned name: $out"
echo "$out" | grep -q WARNING && fail "warning: $out"

finish_case
