#!/bin/bash
# The jar inside a fat jar built by the shade plugin. Relocated with every
# package under com.qel.yoz, NativeUtils cannot bind its native methods
# (their JNI names are its own name's): the load fails saying so and what to
# leave out of the relocation; with the library's package left out by the
# message's own text, pasted into the pom, every native method answers.
#   shadeTest.sh JAVA [OPTIONS...]
# with MVN, MAVEN_SETTINGS and MAVEN_OPTIONS (the tests' offline Maven),
# MAVEN_SEED_REPOSITORY (what it copies from), JAR, POM (the published pom),
# SOURCES (the application's sources) and EVERY_NATIVE_METHOD in the
# environment. Maven runs without a network and never writes to the seed:
# its local repository is the scratch folder's.
set -u
java=$1
shift
case_name="inside a shaded fat jar"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
here=$(cd "$(dirname "$0")" && pwd)
seed=$MAVEN_SEED_REPOSITORY
[ -d "$seed/org/apache/maven/plugins/maven-shade-plugin" ] ||
  skip "no maven-shade-plugin in $seed: run scripts/install-deps"
java_home=$(cd "$(dirname "$java")/.." && pwd)

mvn_offline() {
  # shellcheck disable=SC2086 # MAVEN_OPTIONS is split into its words
  JAVA_HOME=$java_home "$MVN" -B -q -s "$MAVEN_SETTINGS" $MAVEN_OPTIONS \
    -Dmaven.repo.local="$work/repository" "$@" >>"$work/mvn.log" 2>&1
}
project=$work/project
mkdir -p "$project/src/main/java/shops" "$work/fixtures" "$work/tmp"
cp "$here/shade/pom.xml" "$project/"
cp "$SOURCES"/shops/*.java "$project/src/main/java/shops/"
mkdir "$project/src/main/java/nativecalls"
cp "$EVERY_NATIVE_METHOD" "$project/src/main/java/nativecalls/"
if ! mvn_offline org.apache.maven.plugins:maven-install-plugin:3.1.2:install-file -Dfile="$JAR" -DpomFile="$POM" ||
    ! (cd "$project" && mvn_offline compiler:compile jar:jar shade:shade@relocated); then
  cat "$work/mvn.log"
  fail "the fat jars do not build from the local repository"
  finish_case
fi
unzip -l "$project/target/relocated.jar" | grep -q ' shaded/com/qel/yoz/common/core/utils/NativeUtils.class$' ||
  fail "relocated.jar holds no relocated NativeUtils"

# probe JAR [use]: the application in JAR, asked for its status (and to use the library).
probe() {
  local arguments=()
  [ "${2:-}" = use ] && arguments=(use "$work/fixtures")
  checked_jvm "$work/out" "$work/out" "${options[@]}" -Djava.io.tmpdir="$work/tmp" -cp "$1" shops.Probe \
    "${arguments[@]}" </dev/null || fail "$1: exit status $?"
}
expect() {
  grep -qF -- "$2" "$work/out" || fail "$1: no '$2' in: $(cat "$work/out")"
}

options=("$@")
probe "$project/target/relocated.jar"
expect relocated "available: false"
expect relocated "NativeUtils is shaded.com.qel.yoz.common.core.utils.NativeUtils, relocated (shaded) from com.qel.yoz.common.core.utils.NativeUtils"
expect relocated "the library's JNI function names are fixed to com.qel.yoz.common.core.utils.NativeUtils"
expect relocated "Leave the package com.qel.yoz.common.core.utils out of the relocation"
if grep -q "java.library.path" "$work/out"; then fail "relocated: advice about java.library.path: $(cat "$work/out")"; fi

# The kept jar, built with the exclusion pasted from the message as it stands.
excludes=$(grep -o '<excludes>.*</excludes>' "$work/out")
[ -n "$excludes" ] || fail "relocated: no <excludes> to paste in: $(cat "$work/out")"
marker="<!-- shadeTest.sh pastes here what the relocated jar's load error says to -->"
grep -qF "$marker" "$project/pom.xml" || fail "no place for the exclusion in the pom"
EXCLUDES=$excludes MARKER=$marker perl -0pi -e 's/\Q$ENV{MARKER}\E/$ENV{EXCLUDES}/' "$project/pom.xml"
if ! (cd "$project" && mvn_offline jar:jar shade:shade@kept); then
  cat "$work/mvn.log"
  fail "the kept fat jar does not build with the message's exclusion: $excludes"
  finish_case
fi

probe "$project/target/kept.jar" use
expect kept "available: true"
answered_every_native_method "$work/out" || fail "kept: not every native method answered right: $(cat "$work/out")"
[ -z "$(ls -A "$work/tmp")" ] || fail "left in the work directory: $(ls "$work/tmp")"
finish_case
