#!/bin/bash
# A user's Java 8 program on one JVM, with the jar alone: every native method
# after each way of loading the library, a failed load's message, and on
# JDK 24 and later the three ways of granting native access and the
# message when it is denied:
#   runtimeTest.sh JAVA FOLDER
# with JAR (the jar users get), CLASSES_JAR (its classes without the
# library) and PROBE_JAR (RuntimeProbe) in the environment. FOLDER is the
# jar's folder for JAVA's platform. Each JVM runs under -Xcheck:jni and must
# print nothing on its standard error.
set -u
java=$1
folder=$2
case_name="the Java 8 program on $java"
source "$(dirname "$0")/../support/shell/scriptCase.sh"

[ -x "$java" ] || skip "no JVM at $java (the full run fetches it: scripts/platform-roots DIR $(basename "$(dirname "$java")"))"
resource=com/qel/yoz/common/core/utils/$folder/libnativeutils.so
unzip -l "$JAR" "$resource" >/dev/null 2>&1 ||
  skip "the jar carries no $folder (build with -DNATIVEUTILS_PLATFORMS=$folder or all)"
"$java" -XX:-UsePerfData -version >"$work/version" 2>&1 || {
  rc=$?
  [ $rc -eq 125 ] && skip "$(cat "$work/version")"
  fail "java -version exit status $rc:"; cat "$work/version"; finish_case
}
major=$(java_feature)
version=$(unzip -p "$JAR" META-INF/MANIFEST.MF | sed -n 's/^Implementation-Version: *\([^\r]*\).*/\1/p')
module=com.qel.yoz.common.core.utils
# The C library the JVM must run on: its root's, else the machine's.
root=$(dirname "$java")
if [ -f "$root/.stamp" ]; then
  glibc=$(sed -n 's|^\./libc6_\([0-9]*\.[0-9]*\).*|\1|p' "$root/.stamp")
else
  glibc=$(getconf GNU_LIBC_VERSION | cut -d' ' -f2)
fi
# Which build ran: an early-access JVM is whatever its suite had when its root was fetched.
build=$(sed -n 's/.*Runtime Environment.*(build \([^)]*\)).*/\1/p' "$work/version")
echo "$(head -1 "$work/version"), build $build, jar folder $folder, glibc $glibc"

# From JDK 24 on, a class path library load warns unless native access is granted.
native_access=()
[ "$major" -ge 24 ] && native_access=(--enable-native-access=ALL-UNNAMED)

# jvm NAME ARGS...: a checked JVM, its output in $work/NAME.out; its standard
# error must stay empty.
jvm() {
  local name=$1
  shift
  checked_jvm "$work/$name.out" "$work/$name.err" -Djava.io.tmpdir="$work/tmp" "$@" ||
    fail "$name: exit status $?"
  [ -s "$work/$name.err" ] && { fail "$name: printed on standard error:"; cat "$work/$name.err"; }
  sed "s/^/$name: /" "$work/$name.out"
}
expect() { # expect NAME REGEX WHAT
  grep -Eq -- "$2" "$work/$1.out" || fail "$1: $3: no line matching /$2/"
}
answered() { # answered NAME: every native method called, every answer right
  expect "$1" "^C library: glibc ${glibc//./\\.} " "on glibc $glibc"
  expect "$1" "^platform: $folder$" "the platform's folder"
  expect "$1" "^available: true$" "loaded"
  answered_every_native_method "$work/$1.out" || fail "$1: not every native method called and answered right"
}

mkdir "$work/tmp" "$work/empty" "$work/lib" "$work/path"
unzip -q -o -d "$work/jar" "$JAR" "$resource"
cp "$work/jar/$resource" "$work/lib/libnativeutils.so"
cp "$work/jar/$resource" "$work/path/libnativeutils-$version.so"
fixtures() { mkdir "$work/$1" && echo "$work/$1"; }

# 1. The copy inside the jar.
jvm bundled "${native_access[@]}" -Djava.library.path="$work/empty" -cp "$PROBE_JAR:$JAR" \
  -Druntime.probe.fixtures="$(fixtures bundled-fixtures)" RuntimeProbe
answered bundled
expect bundled "^loaded from: bundled resource $folder/libnativeutils.so, extracted to $work/tmp/nativeutils-" "the bundled copy"

# 2. A file named by nativeutils.library.path.
jvm property "${native_access[@]}" -Dnativeutils.library.path="$work/lib/libnativeutils.so" -cp "$PROBE_JAR:$JAR" \
  -Druntime.probe.fixtures="$(fixtures property-fixtures)" RuntimeProbe
answered property
expect property "^loaded from: file $work/lib/libnativeutils.so \(nativeutils.library.path\)$" "the named file"

# 3. java.library.path, for classes without the library.
jvm library_path "${native_access[@]}" -Djava.library.path="$work/path" -cp "$PROBE_JAR:$CLASSES_JAR" \
  -Druntime.probe.fixtures="$(fixtures path-fixtures)" RuntimeProbe
answered library_path
expect library_path "^loaded from: file $work/path/libnativeutils-$version.so \(java.library.path\); before it, tried: 1. the bundled resource $resource: not in the jar" "java.library.path"

# 4. Nothing to load: what NativeUtils.Library says, and the message.
jvm failed "${native_access[@]}" -Djava.library.path="$work/empty" -cp "$PROBE_JAR:$CLASSES_JAR" RuntimeProbe
expect failed "^available: false$" "not available"
expect failed "^loaded from: null$" "loaded from nowhere"
expect failed "^message: cannot load the native library nativeutils $version for platform $folder" "names the platform"
expect failed "bundled resource $resource: not in the jar" "names the resource"
expect failed "java.library.path: no libnativeutils-$version.so served from its absolute folders \($work/empty\)" "names the library's file name and where it was looked for"
expect failed "or put libnativeutils-$version.so in an absolute folder of java.library.path" "the fix"

if [ "$major" -ge 24 ]; then
  # The module path, with the flag naming the module.
  jvm module --enable-native-access=$module --module-path "$JAR" --add-modules $module -cp "$PROBE_JAR" \
    -Druntime.probe.fixtures="$(fixtures module-fixtures)" RuntimeProbe
  answered module
  # java -jar: the manifest grants native access to the examiner.
  jvm jar -jar "$JAR" /
  expect jar "^/ +mount point " "the examiner"
  # Native access denied: the load fails, and the message names the flag
  # that grants it, the module's name on the module path.
  jvm denied --illegal-native-access=deny -cp "$PROBE_JAR:$JAR" RuntimeProbe
  expect denied "^available: false$" "refused"
  expect denied "^Run with --enable-native-access=ALL-UNNAMED\.$" "names the flag"
  jvm denied_module --illegal-native-access=deny --module-path "$JAR" --add-modules $module -cp "$PROBE_JAR" RuntimeProbe
  expect denied_module "^available: false$" "refused"
  expect denied_module "^Run with --enable-native-access=$module\.$" "names the module's flag"
fi
# A JVM in a chroot binds folders into its root in a namespace of its own: none is seen here.
grep -qF " $root/" /proc/self/mountinfo && fail "mounts under $root are left: $(grep -F " $root/" /proc/self/mountinfo)"
finish_case
