#!/bin/bash
# Where no security manager can be enabled (JDK 24 on), no class of the jar
# that a load uses names the security manager's API, deprecated for removal:
# java.security.AccessController, AccessControlContext,
# AccessControlException, System.getSecurityManager. The classes are those
# the JVM reports loading (-verbose:class) from the jar, by every route a
# load takes (the bundled copy from the class path and from the module
# path, a named file, a load that fails) and Library's answers; their
# bytecode is read with javap.
#   securityManagerApiTest.sh JAVA JAVAP [OPTIONS...]
# with JAR, PROBE_JAR (shops.Probe) and LIB (the built library) in the
# environment.
set -u
java=$1
javap=$2
shift 2
case_name="no security manager API in a load"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
# Copied into the scratch folder: JAVA may be a root's launcher that runs the JVM
# in a chroot holding that folder.
cp "$JAR" "$work/nativeutils.jar"
cp "$LIB" "$work/libnativeutils.so"
jar=$work/nativeutils.jar
module=com.qel.yoz.common.core.utils
# An early-access build's release reads "28-ea".
release=$(java_feature)
release=${release%%[!0-9]*}

# The references javap shows in a constant pool (class entries, member
# references, descriptors), as an extended regex.
api='java/security/AccessControl(ler|Context|Exception)\b|java/lang/System\.getSecurityManager\b'

# load WHAT EXPECTED ARGS...: shops.Probe in a JVM that lists the classes
# it loads; the jar's own are added to the file loaded.
: >"$work/loaded"
load() {
  local what=$1 expected=$2
  shift 2
  checked_jvm "$work/out" "$work/out" -verbose:class "$@" </dev/null || fail "$what: exit status $?"
  grep -qxF "available: $expected" "$work/out" || fail "$what: not 'available: $expected': $(grep -v '\[class,load\]' "$work/out")"
  # "[0.034s][info][class,load] NAME source: file:/…/nativeutils.jar"; the JVM's hidden classes for
  # a lambda name another source. The source is a URL: a space in the path as %20.
  upper_escapes <"$work/out" |
    sed -n "s|^\[[^]]*\]\[info\]\[class,load\] \(.*\) source: file:$(file_url "$jar")\$|\1|p" >>"$work/loaded"
}
load "the bundled copy, class path" true "$@" -cp "$jar:$PROBE_JAR" shops.Probe
load "the bundled copy, module path" true "$@" --enable-native-access=$module -p "$jar" --add-modules $module \
  -cp "$PROBE_JAR" shops.Probe
load "a named file" true "$@" -Dnativeutils.library.path="$work/libnativeutils.so" -cp "$jar:$PROBE_JAR" shops.Probe
load "a failed load" false "$@" -Dnativeutils.library.path="$work/missing.so" -cp "$jar:$PROBE_JAR" shops.Probe
sort -u "$work/loaded" -o "$work/loaded"
# The list is what the JVM said: the loader's own classes are in it.
for class in NativeUtils Loader Platform LoadFailure; do
  grep -qxF "$module.$class" "$work/loaded" || fail "$module.$class not among the classes loaded: $(cat "$work/loaded")"
done

# api_references CLASS: the lines of CLASS's bytecode, as this JVM would load it from the jar, that name
# the API, in the file found; whether there are any.
api_references() {
  "$javap" --multi-release "$release" -c -v -cp "$jar" "$1" >"$work/javap" 2>&1 || {
    fail "javap $1: $(cat "$work/javap")"
    : >"$work/found"
    return 1
  }
  grep -E "$api" "$work/javap" >"$work/found"
}
while read -r class; do
  if api_references "$class"; then
    fail "$class, loaded on JDK $release, names the security manager's API:"
    cat "$work/found"
  fi
done <"$work/loaded"

# The check sees such references where they are: some class of the jar names
# the API, for the JDKs that can run a security manager, and no load above
# loaded it.
named=""
for entry in $(unzip -Z1 "$jar" | grep '\.class$' | grep -v '^META-INF/'); do
  class=${entry%.class}
  class=${class//\//.}
  api_references "$class" && named+=" $class"
done
[ -n "$named" ] || fail "no class of the jar names the security manager's API: the check finds nothing"
echo "classes loaded from the jar on JDK $release: $(tr '\n' ' ' <"$work/loaded")"
echo "classes of the jar that name the API:$named"
finish_case
