#!/bin/bash
# The platforms a jar says it carries, and the release folder that takes
# only a jar with every platform of cmake/platforms.txt:
#   releaseTest.sh CASE
# with JAR (this build's jar), RELEASE_DIR (this build's release folder),
# POM (the published pom), SOURCE_DIR, VERSION, CMAKE and JAR_TOOL in the
# environment; the bundle also with SOURCES_JAR, JAVADOC_JAR and JAVA (the
# case runs under a tmpfs of its own on /run, where gpg's agent keeps its
# sockets, whatever the length of the build folder's path); host_only_user
# also with JAVA, SEED (the local Maven repository Maven's plugins are read
# from), HOST_PLATFORM (this machine's folder) and the JDK releases of the
# tests (for tests/consumer/consumerTest.sh).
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
# release_folder JAR OUT [SOURCES JAVADOC]: the build's release step on JAR
# (with stand-ins for the sources and javadoc jars unless given); its output
# in $work/log.
release_folder() {
  for part in sources javadoc; do echo "$part" >"$work/$part.jar"; done
  "$CMAKE" -DJAR="$1" -DSOURCES_JAR="${3:-$work/sources.jar}" -DJAVADOC_JAR="${4:-$work/javadoc.jar}" \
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

bundle)
  # The bundle of this build's release: every file with its checksums and a
  # signature by a throwaway key, the pom with what a public repository demands.
  command -v gpg >/dev/null || skip "no gpg (Debian package gnupg)"
  release=$RELEASE_DIR
  if [ "$(jar_folders "$JAR")" != "$all_platforms" ]; then
    echo "a host-only build: the bundle of its jar, which carries $(jar_folders "$JAR" | tr '\n' ' ')alone" \
      "(NATIVEUTILS_PARTIAL_JAR=1); the full run bundles every platform"
    release=$work/release
    NATIVEUTILS_PARTIAL_JAR=1 release_folder "$JAR" "$release" "$SOURCES_JAR" "$JAVADOC_JAR" ||
      { cat "$work/log"; fail "the release folder of a host-only build"; finish_case; }
  fi
  mkdir -p -m 700 "/run/user/$(id -u)"
  export GNUPGHOME=$work/gnupg
  mkdir -m 700 "$GNUPGHOME"
  trap 'for home in "$work/gnupg" "$work/empty-gnupg"; do GNUPGHOME=$home gpgconf --kill gpg-agent; done; rm -rf "$work"' EXIT
  gpg --batch --passphrase '' --quick-gen-key "nativeutils test <test@example.invalid>" ed25519 sign never \
    >"$work/gpg.log" 2>&1 || { cat "$work/gpg.log"; fail "no throwaway key"; finish_case; }
  fingerprint=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '/^fpr:/ { print $10; exit }')
  folder=com/qel/yoz/nativeutils/$VERSION
  artifacts=(nativeutils-$VERSION.jar nativeutils-$VERSION-sources.jar nativeutils-$VERSION-javadoc.jar nativeutils-$VERSION.pom)

  # bundle_of RELEASE OUT: the build's bundle step; its output in $work/log.
  bundle_of() {
    "$CMAKE" -DRELEASE_DIR="$1" -DGROUP=com.qel.yoz -DVERSION="$VERSION" -DJAR_TOOL="$JAR_TOOL" \
      -DSOURCE_DIR="$SOURCE_DIR" -DOUTPUT="$2" -P "$SOURCE_DIR/cmake/ReleaseBundle.cmake" >"$work/log" 2>&1
  }
  # The files of a bundle, folders left out.
  bundle_files() { unzip -Z1 "$1" | grep -v '/$' | sort; }
  # The files a bundle should hold: each artifact, its checksums and (given "asc") its signature.
  wanted_files() {
    for artifact in "${artifacts[@]}"; do
      for extension in "" .md5 .sha1 .sha256 .sha512 ${1:+.$1}; do echo "$folder/$artifact$extension"; done
    done | sort
  }
  # checked_signed OUT: the bundle holds the release's files, their checksums
  # as coreutils computes them and signatures by the throwaway key that verify.
  checked_signed() {
    local out=$1 unpacked=$work/unpacked
    [ "$(bundle_files "$out")" = "$(wanted_files asc)" ] ||
      { fail "$out holds other than the files, checksums and signatures:"; diff <(wanted_files asc) <(bundle_files "$out"); }
    rm -rf "$unpacked" && unzip -q -d "$unpacked" "$out"
    for artifact in "${artifacts[@]}"; do
      local file=$unpacked/$folder/$artifact
      cmp -s "$file" "$release/$artifact" || fail "$artifact in the bundle is not the release's"
      for sum in md5 sha1 sha256 sha512; do
        [ "$(cat "$file.$sum")" = "$("${sum}sum" <"$file" | cut -d' ' -f1)" ] || fail "$artifact.$sum: not its $sum"
      done
      gpg --batch --status-fd 1 --verify "$file.asc" "$file" 2>/dev/null | grep -q "^\[GNUPG:\] VALIDSIG $fingerprint " ||
        fail "$artifact.asc: not a good signature by the throwaway key $fingerprint"
    done
  }

  # Signed by GNUPGHOME's default key, and by the key named.
  for named in "" "$fingerprint"; do
    NATIVEUTILS_SIGN_KEY=$named bundle_of "$release" "$work/signed.zip" ||
      { cat "$work/log"; fail "the bundle (key named: ${named:-none})"; continue; }
    checked_signed "$work/signed.zip"
  done
  # The signatures and checksums bind the files: a changed jar fails both.
  jar=$work/unpacked/$folder/nativeutils-$VERSION.jar
  echo >>"$jar"
  gpg --batch --verify "$jar.asc" "$jar" 2>/dev/null && fail "a changed jar: its signature still verifies"
  [ "$(cat "$jar.sha1")" != "$(sha1sum <"$jar" | cut -d' ' -f1)" ] || fail "a changed jar: its .sha1 still matches"

  # The pom: what a public repository demands, read as XML; the check names a field that is missing.
  pom=$work/unpacked/$folder/nativeutils-$VERSION.pom
  "$JAVA" -XX:-UsePerfData "$SOURCE_DIR/tests/release/PomFields.java" "$pom" >"$work/fields" 2>&1 ||
    { cat "$work/fields"; fail "the pom lacks what a public repository demands"; }
  sed '/<developers>/,/<\/developers>/d' "$pom" >"$work/no-developers.pom"
  "$JAVA" -XX:-UsePerfData "$SOURCE_DIR/tests/release/PomFields.java" "$work/no-developers.pom" >"$work/fields" 2>&1 &&
    fail "a pom without developers passes the check"
  grep -qx "missing: developers/developer/name" "$work/fields" || fail "a pom without developers: $(cat "$work/fields")"

  # A key named that GNUPGHOME lacks: refused, named, no bundle.
  NATIVEUTILS_SIGN_KEY=nobody@example.invalid bundle_of "$release" "$work/refused.zip" && fail "an absent key: a bundle"
  grep -q "no secret key nobody@example.invalid" "$work/log" || fail "an absent key: not named: $(cat "$work/log")"
  [ -e "$work/refused.zip" ] && fail "an absent key: a bundle is left"

  # No secret key at all: unsigned, said so; the same bytes from files of other
  # times under another umask.
  export GNUPGHOME=$work/empty-gnupg
  mkdir -m 700 "$GNUPGHOME"
  bundle_of "$release" "$work/unsigned.zip" || { cat "$work/log"; fail "the unsigned bundle"; }
  grep -q "^unsigned: no secret key" "$work/log" || fail "unsigned: not said: $(cat "$work/log")"
  [ "$(bundle_files "$work/unsigned.zip")" = "$(wanted_files)" ] || fail "unsigned: $(bundle_files "$work/unsigned.zip")"
  mkdir "$work/copy" && cp "$release"/* "$work/copy/" && touch -d 2001-02-03T04:05:06Z "$work/copy"/*
  (umask 077 && bundle_of "$work/copy" "$work/again.zip") || { cat "$work/log"; fail "the unsigned bundle, again"; }
  cmp -s "$work/unsigned.zip" "$work/again.zip" || fail "two bundles of the same files differ"
  ;;

host_only_user)
  # scripts/release --install --host-only as a user on another Linux runs it:
  # uid 65534 in a clone and a home of its own, with no apt-get, apt, dpkg,
  # sudo, cross compiler or qemu on PATH, Maven's local repository chosen by
  # MAVEN_OPTS. The jar installed names this platform alone, and a Maven
  # project takes it by its coordinates and calls every native method.
  command -v mvn >/dev/null || skip "no mvn on PATH (Debian package maven)"
  [ "$(id -u)" -eq 0 ] || skip "runs the script as uid 65534: run as root"
  setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null || skip "cannot drop root with setpriv"
  chmod 755 "$work"
  source_dir=$SOURCE_DIR
  user_home=$work/home
  repository=$user_home/chosen-repository
  mkdir "$work/clone" "$user_home" "$work/bin" "$work/user-tmp"
  copy_source_tree "$work/clone"
  cat >"$user_home/settings.xml" <<XML
<settings>
  <mirrors>
    <mirror><id>seed</id><mirrorOf>*</mirrorOf><url>file://$SEED</url></mirror>
  </mirrors>
</settings>
XML
  mkdir "$user_home/.m2" && cp "$user_home/settings.xml" "$user_home/.m2/settings.xml"
  # The system's commands less those of Debian's package tools, root's and other processors'.
  for dir in /usr/local/bin /usr/bin /usr/sbin /bin /sbin; do
    for command in "$dir"/*; do
      name=${command##*/}
      case $name in apt | apt-* | dpkg | dpkg-* | sudo | su | *-linux-gnu*-* | qemu-*) continue ;; esac
      [ -e "$work/bin/$name" ] || ln -s "$command" "$work/bin/$name"
    done
  done
  chown -R 65534:65534 "$work/clone" "$user_home" "$work/user-tmp"
  as_user() {
    setpriv --reuid=65534 --regid=65534 --clear-groups env -i HOME="$user_home" PATH="$work/bin" LANG=C.UTF-8 \
      TMPDIR="$work/user-tmp" JOBS=2 JAVA_TOOL_OPTIONS="-Duser.home=$user_home" MAVEN_OPTS="-Dmaven.repo.local=$repository" \
      "$@"
  }
  for tool in apt-get apt dpkg sudo aarch64-linux-gnu-g++; do
    as_user bash -c "command -v $tool" >/dev/null && fail "the user's PATH has $tool"
  done
  (cd "$work/clone" && as_user scripts/release --install --host-only) >"$work/out" 2>&1
  status=$?
  [ $status -eq 0 ] || { cat "$work/out"; fail "scripts/release --install --host-only as uid 65534: exit status $status"; finish_case; }
  grep -q "a partial jar under the release coordinates: .* carries $HOST_PLATFORM;" "$work/out" ||
    fail "the build does not say its jar is partial: $(cat "$work/out")"
  [ -e "$user_home/.cache/nativeutils" ] && fail "other processors' roots were fetched: $(ls "$user_home/.cache/nativeutils")"
  installed=$repository/com/qel/yoz/nativeutils/$VERSION
  [ "$(stat -c %u "$installed/nativeutils-$VERSION.jar")" = 65534 ] || fail "the jar was not installed by the user into $repository"
  carries_what_it_says "$installed/nativeutils-$VERSION.jar"
  [ "$(manifest_platforms "$installed/nativeutils-$VERSION.jar")" = "$HOST_PLATFORM" ] ||
    fail "the installed jar names $(manifest_platforms "$installed/nativeutils-$VERSION.jar"), not this machine's platform alone"
  # A Maven project by the artifact's coordinates, as the same user.
  as_user env MVN=mvn MAVEN_SETTINGS="$user_home/settings.xml" MAVEN_OPTIONS="-o -Daether.offline.protocols=file" \
    MAVEN_REPOSITORY="$repository" NATIVE_ACCESS_OPTION_JDK="$NATIVE_ACCESS_OPTION_JDK" \
    NATIVE_ACCESS_WARNING_JDK="$NATIVE_ACCESS_WARNING_JDK" ILLEGAL_NATIVE_ACCESS_JDK="$ILLEGAL_NATIVE_ACCESS_JDK" \
    "$work/clone/tests/consumer/consumerTest.sh" "$JAVA" >"$work/consumer" 2>&1
  status=$?
  cat "$work/consumer"
  [ $status -eq 0 ] || fail "the Maven consumer as uid 65534: exit status $status"
  ;;

*)
  unknown_case
  ;;
esac
finish_case
