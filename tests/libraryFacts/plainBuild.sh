#!/bin/bash
# The library and the jar build with a compiler, CMake and a JDK alone: no
# GoogleTest, no Google Benchmark, no test or benchmark target.
#   plainBuild.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$1 build=$2
rm -rf "$build"
cmake -S "$source_dir" -B "$build" -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$build" -j 2 >/dev/null
for file in libnativeutils.so nativeutils.jar; do
  [ -f "$build/$file" ] || { echo "FAIL: the plain build made no $file"; exit 1; }
done
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. //p' | awk '{print $1}')
for target in $targets; do
  case $target in
    *test*|*bench*|*fuzz*|gtest*|gmock*) echo "FAIL: the plain build has the target $target"; exit 1 ;;
  esac
done
echo "plain build: library and jar, no test, fuzz or benchmark target"
rm -rf "$build"
