#!/bin/bash
# A Maven project that takes nativeutils by its coordinates from the local
# repository, built offline by the JDK under test, then run on the class
# path, on the module path and as a jlink image:
#   consumerTest.sh JAVA
# with MVN (Maven), MAVEN_SETTINGS (the tests' settings, naming their local
# repository), MAVEN_OPTIONS (the options that go with them) and
# MAVEN_REPOSITORY (that repository) in the environment. The
# artifact is installed there by the test consumer_maven_install, which runs first.
set -u
java=$1
case_name="built by coordinates; class path, module path and jlink image"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
here=$(cd "$(dirname "$0")" && pwd)
module=com.qel.yoz.common.core.utils
java_home=$(cd "$(dirname "$java")/.." && pwd)

# Built by the JDK under test, with the calls of every native method the
# other probes share; offline: everything comes from the tests' local repository.
cp -r "$here/pom.xml" "$here/src" "$work/"
cp -r "$here/../support/java/nativecalls" "$work/src/main/java/"
# shellcheck disable=SC2086 # MAVEN_OPTIONS is split into its words
if ! (cd "$work" && JAVA_HOME=$java_home "$MVN" -B -q -s "$MAVEN_SETTINGS" $MAVEN_OPTIONS \
    compile dependency:build-classpath -Dmdep.outputFile=classpath.txt) >"$work/mvn.log" 2>&1; then
  cat "$work/mvn.log"
  fail "the consumer does not build offline against the tests' local repository"
  finish_case
fi
dependency=$(cat "$work/classpath.txt")
[ "$dependency" = "$MAVEN_REPOSITORY/com/qel/yoz/nativeutils/1.0.0/nativeutils-1.0.0.jar" ] ||
  fail "the dependency is not the artifact installed into $MAVEN_REPOSITORY: $dependency"
mkdir "$work/fixtures" "$work/tmp"

# ran OUT MODULE HOW: the program answered, with the library in MODULE.
ran() {
  grep -qx "module: $2" "$1" || fail "$3: not in module $2: $(cat "$1")"
  answered_every_native_method "$1" || fail "$3: $(cat "$1")"
}

class_path() {
  local options=()
  jdk_from "$NATIVE_ACCESS_WARNING_JDK" && options=(--enable-native-access=ALL-UNNAMED)
  checked_jvm "$work/out" "$work/out" "${options[@]}" -Djava.io.tmpdir="$work/tmp" \
    -cp "$work/target/classes:$dependency" consumer.Consumer "$work/fixtures" || fail "class path: exit status $?"
  ran "$work/out" unnamed "class path"
}

module_path() {
  local options=()
  jdk_from "$NATIVE_ACCESS_WARNING_JDK" && options=(--enable-native-access=$module)
  checked_jvm "$work/out" "$work/out" "${options[@]}" -Djava.io.tmpdir="$work/tmp" \
    --module-path "$work/target/classes:$dependency" -m consumer/consumer.Consumer "$work/fixtures-module" ||
    fail "module path: exit status $?"
  ran "$work/out" $module "module path"
  # The module's name is its own, not the file's: a file name that would make
  # no module name (a keyword in it) changes nothing.
  mkdir "$work/renamed" "$work/fixtures-renamed"
  cp "$dependency" "$work/renamed/native-int-1.0.jar"
  checked_jvm "$work/out" "$work/out" "${options[@]}" -Djava.io.tmpdir="$work/tmp" \
    --module-path "$work/target/classes:$work/renamed" -m consumer/consumer.Consumer "$work/fixtures-renamed" ||
    fail "renamed jar: exit status $?"
  ran "$work/out" $module "module path, renamed jar"
}

jlink_image() {
  # The image carries the module and its bundled library; where a library
  # load warns without native access, it is given the flag that grants it.
  local options=()
  jdk_from "$NATIVE_ACCESS_WARNING_JDK" && options=(--add-options=--enable-native-access=$module)
  "$java_home/bin/jlink" --module-path "$work/target/classes:$dependency" --add-modules consumer \
    "${options[@]}" --output "$work/image" >"$work/jlink.log" 2>&1 ||
    { cat "$work/jlink.log"; fail "jlink"; return; }
  local jdk_java=$java
  java=$work/image/bin/java
  checked_jvm "$work/out" "$work/out" -Djava.io.tmpdir="$work/tmp" -m consumer/consumer.Consumer "$work/fixtures-image" ||
    fail "jlink image: exit status $?"
  java=$jdk_java
  ran "$work/out" $module "jlink image"
}

mkdir "$work/fixtures-module" "$work/fixtures-image"
class_path
module_path
jlink_image
[ -z "$(ls -A "$work/tmp")" ] || fail "left in the work directory: $(ls "$work/tmp")"
finish_case
