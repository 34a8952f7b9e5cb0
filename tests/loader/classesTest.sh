#!/bin/bash
# The classes of ours a first call that succeeds loads, by each way that
# serves, are those the package's documentation lists (package-info.java),
# read from the JVM's class-load log (-verbose:class, which JDK 8 has too):
# nothing of a failure's, and the security manager's API only where one can
# be installed.
#   classesTest.sh JAVA
# with JAR, FIRST_CALL_JAR, LIB and PACKAGE_INFO in the environment.
set -u
java=$1
case_name="the classes a load reads"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
# Copied into the scratch folder: JAVA may be a root's launcher that runs the JVM
# in a chroot holding that folder.
cp "$JAR" "$work/nativeutils.jar"
cp "$FIRST_CALL_JAR" "$work/first-call.jar"
cp "$LIB" "$work/libnativeutils.so"
mkdir "$work/tmp"
release=$(java_feature)
release=${release%%[!0-9]*}
options=(-Djava.io.tmpdir="$work/tmp")
[ "$release" -ge "$NATIVE_ACCESS_WARNING_JDK" ] && options+=(--enable-native-access=ALL-UNNAMED)

# documented ROUTE: the classes package-info.java lists for the route, one a line, sorted.
documented() {
  sed -n "s|.*<td id=\"classes-$1\">\\([^<]*\\)</td>.*|\\1|p" "$PACKAGE_INFO" | tr ' ' '\n' | sed '/^$/d' |
    { cat; [ "$release" -lt 18 ] && echo OwnPermissions; } | sort
}
for route in library-path bundled; do
  property=()
  [ $route = library-path ] && property=(-Dnativeutils.library.path="$work/libnativeutils.so")
  checked_jvm "$work/$route.out" "$work/$route.out" -verbose:class "${options[@]}" "${property[@]}" \
    -cp "$work/nativeutils.jar:$work/first-call.jar" FirstCall || fail "$route: exit status $?"
  grep -qxE "administrator: (true|false)" "$work/$route.out" || fail "$route: no answer: $(cat "$work/$route.out")"
  # "[class,load] NAME source: ..." (JDK 9 on) or "[Loaded NAME from ...]" (JDK 8).
  sed -n 's/.*\(\[class,load\] \|\[Loaded \)com\.qel\.yoz\.common\.core\.utils\.\([A-Za-z$]*\) .*/\2/p' \
    "$work/$route.out" | sort >"$work/$route.loaded"
  documented $route >"$work/$route.documented"
  [ -s "$work/$route.documented" ] || fail "$route: package-info.java lists no classes for it"
  cmp -s "$work/$route.documented" "$work/$route.loaded" ||
    { fail "$route, JDK $release: the classes loaded are not those documented (< documented, > loaded):"
      diff "$work/$route.documented" "$work/$route.loaded"; }
done
finish_case
