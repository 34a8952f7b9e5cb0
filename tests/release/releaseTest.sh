#!/bin/bash
# The platforms a jar says it carries, and the release folder that takes
# only a jar with every platform of cmake/platforms.txt:
#   releaseTest.sh CASE
# with JAR (this build's jar), RELEASE_DIR (this build's release folder),
# POM (the published pom), SOURCE_DIR, VERSION, CMAKE and JAR_TOOL in the environment.
set -u
case_name=$1
source "$(dirname "$0")/../support/shell/scriptCase.sh"
package=com/qel/yoz/common/core/utils
all_platforms=$(awk '/^[^#]/ && NF { print $1 }' "$SOURCE_DIR/cmake/platforms.txt" | sort)

# The value of the manifest's Nativeutils-Platforms, its lines joined, one folder a line.
manifest_platforms() {
  unzip -p "$1" META-INF/MANIFEST.MF | tr -d '\r' | sed -e ':a' -e 'N' -e '$!ba' -e 's/\n //g' |
    sed -n 's/^Nativeutils-Platforms: //p' | tr ' ' '\n' | sort
}
# The folders that hold a library in the jar.
jar_folders() {
  unzip -Z1 "$1" | sed -n "s|^$package/\([^/]*\)/libnativeutils.so$|\1|p" | sort
}
carries_what_it_says() { # carries_what_it_says JAR
  local said held
  said=$(manifest_platforms "$1")
  held=$(jar_folders "$1")
  [ -n "$said" ] || fail "$1: no Nativeutils-Platforms in the manifest"
  [ "$said" = "$held" ] || fail "$1: the manifest names [$(echo $said)], the jar holds [$(echo $held)]"
}

# A jar of this build's classes whose manifest names PLATFORMS (nothing: no such line).
jar_naming() { # jar_naming OUT PLATFORMS...
  local out=$1
  shift
  rm -rf "$work/content" && mkdir -p "$work/content/$package"
  echo "stand-in" >"$work/content/$package/marker"
  {
    echo "Implementation-Version: $VERSION"
    [ $# -gt 0 ] && echo "Nativeutils-Platforms: $*"
  } >"$work/manifest"
  "$JAR_TOOL" --create --file "$out" --manifest "$work/manifest" -C "$work/content" .
}
# release_folder JAR OUT: the build's release step on JAR; its output in $work/log.
release_folder() {
  for part in sources javadoc; do echo "$part" >"$work/$part.jar"; done
  "$CMAKE" -DJAR="$1" -DSOURCES_JAR="$work/sources.jar" -DJAVADOC_JAR="$work/javadoc.jar" \
    -DPOM="$POM" -DVERSION="$VERSION" -DPLATFORM_LIST="$SOURCE_DIR/cmake/platforms.txt" \
    -DOUTPUT="$2" -P "$SOURCE_DIR/cmake/ReleaseFolder.cmake" >"$work/log" 2>&1
}
release_files() { # release_files DIR: the four files, as Maven names them
  (cd "$1" 2>/dev/null && ls) | tr '\n' ' '
}
four_files="nativeutils-$VERSION-javadoc.jar nativeutils-$VERSION-sources.jar nativeutils-$VERSION.jar nativeutils-$VERSION.pom "

case $case_name in
manifest)
  # This build's jar: a host-only build names the host alone, a full one every platform.
  carries_what_it_says "$JAR"
  echo "this build's jar carries: $(manifest_platforms "$JAR" | tr '\n' ' ')"
  ;;

full_release)
  # A build with every platform makes the release folder with the build's own files.
  [ "$(jar_folders "$JAR")" = "$all_platforms" ] ||
    skip "this build's jar carries $(jar_folders "$JAR" | tr '\n' ' ')only: scripts/release (or NATIVEUTILS_PLATFORMS=all) builds every platform"
  [ "$(release_files "$RELEASE_DIR")" = "$four_files" ] ||
    fail "the release folder $RELEASE_DIR holds [$(release_files "$RELEASE_DIR")]"
  jar=$RELEASE_DIR/nativeutils-$VERSION.jar
  carries_what_it_says "$jar"
  [ "$(manifest_platforms "$jar")" = "$all_platforms" ] || fail "the release's jar does not name every platform"
  cmp -s "$jar" "$JAR" || fail "the release's jar is not this build's"
  cmp -s "$RELEASE_DIR/nativeutils-$VERSION.pom" "$POM" || fail "the release's pom is not the published pom"
  ;;

partial_refused)
  # Jars that lack a platform, or do not say what they carry: no release
  # folder, and one left by an earlier run is gone.
  read -r first others <<<"$(echo $all_platforms)"
  jar_naming "$work/one.jar" "$first"
  jar_naming "$work/unsaid.jar"
  for jar in "$work/one.jar" "$work/unsaid.jar"; do
    mkdir -p "$work/out" && touch "$work/out/nativeutils-$VERSION.jar"
    release_folder "$jar" "$work/out" && fail "$jar: taken as a release"
    [ -e "$work/out" ] && fail "$jar: a release folder is left: $(release_files "$work/out")"
    grep -q "not a release" "$work/log" || { fail "$jar: not refused as a release:"; cat "$work/log"; }
    grep -q "NATIVEUTILS_PARTIAL_JAR=1" "$work/log" || fail "$jar: the way to force it is not named"
  done
  tr '\n' ' ' <"$work/log" | tr -s ' ' | grep -q "no platform list in its manifest" ||
    fail "a jar without the list: not said"
  release_folder "$work/one.jar" "$work/out"
  for folder in $others; do
    tr '\n' ' ' <"$work/log" | grep -q -- "$folder" || fail "the missing $folder is not named"
  done
  ;;

partial_forced)
  # NATIVEUTILS_PARTIAL_JAR=1: the folder is made, and the output says what it lacks.
  read -r first second others <<<"$(echo $all_platforms)"
  jar_naming "$work/two.jar" "$first" "$second"
  NATIVEUTILS_PARTIAL_JAR=1 release_folder "$work/two.jar" "$work/out" || { fail "forced: refused"; cat "$work/log"; }
  [ "$(release_files "$work/out")" = "$four_files" ] || fail "forced: the folder holds [$(release_files "$work/out")]"
  grep -q "a partial jar under the release coordinates" "$work/log" || fail "forced: not said"
  cmp -s "$work/two.jar" "$work/out/nativeutils-$VERSION.jar" || fail "forced: the jar is not the one given"
  ;;

every_platform_said)
  # A jar naming every platform, on a line the jar tool folds, is a release.
  jar_naming "$work/all.jar" $all_platforms
  unzip -p "$work/all.jar" META-INF/MANIFEST.MF | grep -q '^ ' || fail "the manifest line is not folded: the case shows nothing"
  release_folder "$work/all.jar" "$work/out" || { fail "refused"; cat "$work/log"; }
  [ -s "$work/log" ] && { fail "a full jar: said something"; cat "$work/log"; }
  [ "$(release_files "$work/out")" = "$four_files" ] || fail "the folder holds [$(release_files "$work/out")]"
  ;;

*)
  unknown_case
  ;;
esac
finish_case
