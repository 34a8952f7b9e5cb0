#!/bin/bash
# Two clean builds of the library and the jars, from copies of the source
# tree in different folders and into different build folders, with the same
# compiler and JDK, give the same bytes; so does the unsigned bundle of
# their release (a host-only build's, taken as a partial jar):
#   reproducibleTest.sh SOURCE_DIR
set -u
source_dir=$1
case_name=reproducible
java=java
source "$(dirname "$0")/../support/shell/scriptCase.sh"
version=$(sed -n 's/^project(nativeutils VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
outputs=(libnativeutils.so nativeutils.jar "nativeutils-$version-sources.jar" "nativeutils-$version-javadoc.jar"
  "release/nativeutils-$version-bundle.zip")
# No secret key: the bundle is unsigned.
mkdir -m 700 "$work/no-keys"

for copy in one two-with-a-longer-name; do
  mkdir -p "$work/$copy/src"
  copy_source_tree "$work/$copy/src"
  build=$work/$copy/build-$copy
  if ! { cmake -S "$work/$copy/src" -B "$build" -DBUILD_TESTING=OFF &&
      cmake --build "$build" -j 2 --target nativeutils_jar nativeutils_maven_jars &&
      NATIVEUTILS_PARTIAL_JAR=1 GNUPGHOME=$work/no-keys cmake --build "$build" --target bundle; } >"$work/$copy.log" 2>&1; then
    cat "$work/$copy.log"
    fail "build in $copy"
    finish_case
  fi
done
for file in "${outputs[@]}"; do
  a=$work/one/build-one/$file
  b=$work/two-with-a-longer-name/build-two-with-a-longer-name/$file
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then
    fail "$file: not built"
  elif ! cmp -s "$a" "$b"; then
    fail "$file differs between the two builds"
    case $file in
    *.so) diff <(readelf -n "$a"; strings -a "$a" | grep -F "$work") <(readelf -n "$b"; strings -a "$b" | grep -F "$work") | head ;;
    *) diff <(unzip -lv "$a") <(unzip -lv "$b") | head ;;
    esac
  fi
done
# Neither folder reaches the library, not even its debug information.
if strings -a "$work/one/build-one/libnativeutils.so" | grep -F "$work/one"; then
  fail "the library names the folder it was built in"
fi
finish_case
