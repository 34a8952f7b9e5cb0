#!/bin/bash
# The jar as an OSGi bundle: the framework installs it under its module's
# name and version, exporting the API package alone, and a bundle that
# imports that package calls every native method, the library loading from the
# jar as anywhere else.
#   osgiTest.sh JAVA [OPTIONS...]
# with JAR, FELIX_JAR (the framework) and EVERY_NATIVE_METHOD (the calls of
# every native method) in the environment. The consumer bundle and the launcher are compiled here.
set -u
java=$1
shift
case_name="an OSGi bundle"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
here=$(cd "$(dirname "$0")" && pwd)
javac=$(dirname "$java")/javac
[ -x "$javac" ] || skip "no javac beside $java"

mkdir "$work/launcher" "$work/consumer" "$work/fixtures" "$work/tmp"
"$javac" -Xlint:all -Werror -d "$work/launcher" -cp "$FELIX_JAR" "$here/java/FelixLauncher.java" ||
  { fail "the launcher does not compile"; finish_case; }
"$javac" --release 8 -Xlint:all,-options -Werror -d "$work/consumer" -cp "$JAR:$FELIX_JAR" \
  "$here/java/shops/consumer/Activator.java" "$EVERY_NATIVE_METHOD" ||
  { fail "the consumer bundle does not compile"; finish_case; }
cat >"$work/consumer.mf" <<MANIFEST
Bundle-ManifestVersion: 2
Bundle-SymbolicName: shops.consumer
Bundle-Version: 1.0.0
Bundle-Activator: shops.consumer.Activator
Import-Package: com.qel.yoz.common.core.utils;version="[1.0,2)",org.osgi.framework
Require-Capability: osgi.ee;filter:="(&(osgi.ee=JavaSE)(version>=1.8))"
MANIFEST
jar --create --file "$work/consumer.jar" --manifest "$work/consumer.mf" -C "$work/consumer" . ||
  { fail "cannot make the consumer bundle"; finish_case; }

# The framework reads static fields through sun.misc.Unsafe, which JDK 23 on
# warn about unless allowed: its own warning, not the library's.
options=("$@")
[ "$(java_feature)" -ge 23 ] && options+=(--sun-misc-unsafe-memory-access=allow)
checked_jvm "$work/out" "$work/out" "${options[@]}" -Djava.io.tmpdir="$work/tmp" -cp "$FELIX_JAR:$work/launcher" FelixLauncher \
  "$work/cache" "$JAR" "$work/consumer.jar" "$work/fixtures" ||
  fail "the framework run: exit status $?"
expect() {
  grep -qxF -- "$1" "$work/out" || fail "no line '$1' in: $(cat "$work/out")"
}
expect "library bundle: com.qel.yoz.common.core.utils 1.0.0"
expect "NativeUtils from bundle: com.qel.yoz.common.core.utils"
answered_every_native_method "$work/out" || fail "not every native method answered right: $(cat "$work/out")"
expect "consumer started"
exports=$(grep '^exports: ' "$work/out")
[ "$exports" = "exports: com.qel.yoz.common.core.utils 1.0.0" ] || fail "exports other than the API package: $exports"
[ -z "$(ls -A "$work/tmp")" ] || fail "left in the work directory: $(ls "$work/tmp")"
finish_case
