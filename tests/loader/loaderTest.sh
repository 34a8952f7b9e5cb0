#!/bin/bash
# How NativeUtils finds its library, one case per run, each in fresh child JVMs:
#   loaderTest.sh JAVA CASE
# with JAR (the jar users get), CLASSES_JAR (the same classes, no library),
# PROBE_JAR (LoaderProbe) and LIB (the built library) in the environment.
set -u
java=$1
case_name=$2
source "$(dirname "$0")/../support/shell/scriptCase.sh"

# A class path library load warns unless native access is enabled.
native_access=()
jdk_from "$NATIVE_ACCESS_WARNING_JDK" && native_access=(--enable-native-access=ALL-UNNAMED)

# jvm OUT ARGS...: a JVM with its output in OUT; any JNI or restricted-method
# warning is a failure.
jvm() {
  local out=$1
  shift
  checked_jvm "$out" "$out" "$@"
}

expect() { # expect FILE REGEX WHAT
  grep -Eq -- "$2" "$1" || { fail "$3: no line matching /$2/ in:"; cat "$1"; }
}
expect_not() {
  if grep -Eq -- "$2" "$1"; then fail "$3: unexpected /$2/ in:"; cat "$1"; fi
}
nothing_left() { # nothing_left DIR
  local left
  left=$(find "$1" -mindepth 1 -name 'nativeutils*' -o -mindepth 1 -name 'libnativeutils*' | head -5)
  [ -z "$left" ] || fail "left behind in $1: $left"
}

probe() { echo "$PROBE_JAR:$1"; }

case $case_name in
property_good)
  mkdir "$work/fixtures" "$work/tmp"
  jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" \
    -Dnativeutils.library.path="$LIB" -cp "$(probe "$JAR")" LoaderProbe use "$work/fixtures" ||
    fail "probe exit status $?"
  expect "$work/out" "^loaded from: file $LIB \(nativeutils.library.path\)$" "loaded from the property"
  answered_every_native_method "$work/out" || { fail "not every native method called and answered right:"; cat "$work/out"; }
  nothing_left "$work/tmp"
  # A relative name is taken from the working directory.
  cp "$LIB" "$work/relative.so"
  cd "$work"
  jvm "$work/out" "${native_access[@]}" -Dnativeutils.library.path=relative.so \
    -cp "$(probe "$JAR")" LoaderProbe status || fail "status exit $?"
  cd - >/dev/null
  expect "$work/out" "^loaded from: file relative.so " "a relative library path"
  ;;

property_broken)
  # A file that exists but is no library, and a missing one: no fallback to the bundled copy.
  echo "not a library" >"$work/bogus.so"
  for bad in "$work/bogus.so" "$work/missing.so"; do
    jvm "$work/out" "${native_access[@]}" -Dnativeutils.library.path="$bad" \
      -cp "$(probe "$JAR")" LoaderProbe status || fail "status exit $?"
    expect "$work/out" "^available: false$" "$bad: not available"
    expect "$work/out" "^loaded from: null$" "$bad: not loaded from anywhere else"
    expect "$work/out" "nativeutils.library.path=$bad \(nothing else is tried" "$bad: names the property"
    expect "$work/out" "^suppressed: 1$" "$bad: the failed load rides along"
    expect_not "$work/out" "bundled resource" "$bad: nothing else tried"
    jvm "$work/out" "${native_access[@]}" -Dnativeutils.library.path="$bad" \
      -cp "$(probe "$JAR")" LoaderProbe first-use || fail "first-use exit $?"
    expect "$work/out" "threw UnsatisfiedLinkError, same as loadError: true" "$bad: first use throws the load error"
  done
  ;;

bundled)
  # Property unset, nothing on java.library.path: only the copy inside the jar can load.
  mkdir "$work/fixtures" "$work/tmp"
  jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -Djava.library.path="$work/empty" \
    -cp "$(probe "$JAR")" LoaderProbe use "$work/fixtures" || fail "probe exit status $?"
  expect "$work/out" "^loaded from: bundled resource linux-[a-z0-9_]+/libnativeutils.so, extracted to $work/tmp/nativeutils-[^/]+/libnativeutils-[0-9.]+\.so" "loaded from the jar"
  answered_every_native_method "$work/out" || { fail "not every native method called and answered right:"; cat "$work/out"; }
  # Listed by the probe while its JVM still ran: the copy is gone once loaded.
  expect_not "$work/out" "^left in work directory" "deleted at once"
  nothing_left "$work/tmp"
  # The work directory property wins over java.io.tmpdir.
  mkdir "$work/chosen"
  jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -Dnativeutils.work.dir="$work/chosen" \
    -cp "$(probe "$JAR")" LoaderProbe status || fail "status exit $?"
  expect "$work/out" "extracted to $work/chosen/nativeutils-" "nativeutils.work.dir chosen"
  nothing_left "$work/chosen"
  nothing_left "$work/tmp"
  # A relative work directory is taken from the working directory.
  cd "$work"
  jvm "$work/out" "${native_access[@]}" -Dnativeutils.work.dir=chosen \
    -cp "$(probe "$JAR")" LoaderProbe status || fail "status exit $?"
  cd - >/dev/null
  expect "$work/out" "^available: true$" "a relative work directory"
  nothing_left "$work/chosen"
  ;;

private_copy)
  # The system calls show it: a new 0700 directory, the copy created there
  # exclusively (O_EXCL), made 0600 before it is opened for writing, both
  # removed before the program's first output.
  command -v strace >/dev/null || skip "no strace"
  strace -f -qq -e trace=none true 2>/dev/null || skip "strace cannot trace here"
  mkdir "$work/tmp"
  # One file per thread (-ff), so no call is split; loading and output are on the main thread.
  strace -ff -qq -o "$work/trace" -e trace=mkdir,openat,chmod,fchmod,fchmodat,unlink,rmdir,write \
    "$java" -Xcheck:jni -XX:-UsePerfData "${native_access[@]}" -Dnativeutils.work.dir="$work/tmp" \
    -cp "$(probe "$JAR")" LoaderProbe status >"$work/out" 2>&1 || fail "status exit $?"
  main_trace=$(grep -l "mkdir(\"$work/tmp/nativeutils-" "$work"/trace.* | head -1)
  mv "${main_trace:-/dev/null}" "$work/trace" 2>/dev/null || : >"$work/trace"
  expect_not "$work/out" "WARNING" "no warnings"
  expect "$work/out" "^available: true$" "loaded"
  dir=$(sed -n "s|.*mkdir(\"\($work/tmp/nativeutils-[^\"]*\)\", 0700) = 0$|\1|p" "$work/trace")
  [ -n "$dir" ] || { fail "no mkdir 0700 under the work directory"; grep -F "$work/tmp" "$work/trace"; }
  grep -F "\"$dir/" "$work/trace" >"$work/calls"
  created=$(grep -n 'O_CREAT|O_EXCL' "$work/calls" | cut -d: -f1)
  private=$(grep -n 'chmod(.*, 0100600) = 0' "$work/calls" | tail -1 | cut -d: -f1)
  first_open=$(grep -n 'O_CREAT' "$work/calls" | head -1 | cut -d: -f1)
  opened_to_write=$(grep -n 'O_WRONLY\|O_RDWR' "$work/calls" | sed -n 2p | cut -d: -f1)
  [ "$(echo "$created" | wc -w)" = 1 ] && [ "$created" = "$first_open" ] ||
    { fail "the copy is not created once, exclusively, before anything else opens it:"; cat "$work/calls"; }
  [ -n "$private" ] && [ -n "$opened_to_write" ] && [ "$private" -lt "$opened_to_write" ] ||
    { fail "the copy is not made 0600 before it is opened for writing:"; cat "$work/calls"; }
  if grep 'chmod(' "$work/calls" | grep -qv ', 0100[0-7]00) = 0'; then
    fail "a mode change opens the copy to others:"; grep 'chmod(' "$work/calls"
  fi
  last_call=$(grep -n "rmdir(\"$dir\") = 0" "$work/trace" | cut -d: -f1)
  first_output=$(grep -n 'write(1, "available' "$work/trace" | cut -d: -f1)
  grep -q "unlink(\"$dir/[^\"]*\") = 0" "$work/trace" || fail "the copy is not unlinked"
  [ -n "$last_call" ] && [ -n "$first_output" ] && [ "$last_call" -lt "$first_output" ] ||
    fail "directory removed (trace line ${last_call:-none}) not before the first output (${first_output:-none})"
  nothing_left "$work/tmp"
  ;;

siblings)
  mkdir "$work/tmp"
  jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -cp "$PROBE_JAR:$CLASSES_JAR" \
    LoaderProbe siblings "$JAR" || fail "probe exit status $?"
  expect "$work/out" "^first: bundled resource .*extracted to $work/tmp/" "first loader loaded its copy"
  expect "$work/out" "^second: bundled resource .*extracted to $work/tmp/" "second loader loaded its copy"
  nothing_left "$work/tmp"
  ;;

missing_resource)
  # The classes without the library: the error names platform, resource and
  # properties; then a copy of exactly this version on java.library.path loads,
  # an unversioned one does not.
  mkdir "$work/tmp" "$work/old" "$work/versioned"
  cp "$LIB" "$work/old/libnativeutils.so"
  version=$(unzip -p "$JAR" META-INF/MANIFEST.MF | sed -n 's/^Implementation-Version: *\([^\r]*\).*/\1/p')
  cp "$LIB" "$work/versioned/libnativeutils-$version.so"
  jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -Djava.library.path="$work/old" \
    -cp "$(probe "$CLASSES_JAR")" LoaderProbe status || fail "status exit $?"
  expect "$work/out" "^available: false$" "not available"
  expect "$work/out" "for platform linux-" "names the platform"
  expect "$work/out" "bundled resource com/qel/yoz/common/core/utils/linux-[a-z0-9_]+/libnativeutils.so: not in the jar" "names the resource"
  expect "$work/out" "System.loadLibrary\(\"nativeutils-$version\"\): no nativeutils-$version in java.library.path" "versioned name, old copy ignored"
  # This build bundles the platform: a jar without it was repackaged.
  expect "$work/out" "this jar was built with the library for linux-[a-z0-9_]+ but no longer holds it" "a repackaged jar"
  expect "$work/out" "^Set -Dnativeutils.library.path=/path/to/libnativeutils.so .* or put libnativeutils-$version.so on java.library.path" "the fixes that help"
  expect_not "$work/out" "nativeutils.work.dir" "the work directory cannot help"
  # A platform the jar never carries is said as such.
  jvm "$work/out" "${native_access[@]}" -Dnativeutils.platform=linux-sparc -cp "$(probe "$JAR")" LoaderProbe status ||
    fail "status exit $?"
  expect "$work/out" "not in the jar \(no build exists for platform linux-sparc, chosen by -Dnativeutils.platform\)" "an unknown platform"
  expect "$work/out" "^suppressed: 1$" "the loadLibrary failure rides along"
  jvm "$work/out" "${native_access[@]}" -Djava.library.path="$work/versioned" \
    -cp "$(probe "$CLASSES_JAR")" LoaderProbe status || fail "status exit $?"
  expect "$work/out" "^loaded from: System.loadLibrary\(\"nativeutils-$version\"\)$" "the versioned copy loads"
  ;;

noexec)
  mkdir "$work/noexec" "$work/fixtures"
  # A noexec tmpfs as the work directory; what is left on it is listed before it goes.
  "$private_tmpfs" "$work/noexec" noexec,size=4m bash -c '
    "$@"
    rc=$?
    find "$0" -mindepth 1 | sed "s/^/left behind: /"
    exit $rc' "$work/noexec" \
    "$java" -Xcheck:jni -XX:-UsePerfData "${native_access[@]}" -Dnativeutils.work.dir="$work/noexec" \
    -Djava.library.path="$work/empty" -cp "$(probe "$JAR")" LoaderProbe status >"$work/out" 2>&1
  rc=$?
  [ $rc -eq 77 ] && skip "$(cat "$work/out")"
  [ $rc -eq 0 ] || fail "status exit $rc"
  cat "$work/out"
  expect_not "$work/out" "WARNING" "no warnings"
  expect "$work/out" "^available: false$" "not available"
  expect "$work/out" "extracted to $work/noexec/.* but cannot be loaded" "extraction tried"
  expect "$work/out" "the work directory $work/noexec is on a file system mounted noexec \(at $work/noexec\)" "names noexec"
  expect "$work/out" "set -Dnativeutils.work.dir=DIR to a directory on a file system mounted without noexec" "names the property that moves it"
  expect "$work/out" "^suppressed: 2$" "both failures ride along"
  expect_not "$work/out" "^left behind:|^left in work directory" "nothing left on the noexec mount"
  ;;

many_jvms)
  # JVMs started together against one work directory all load their own copy.
  mkdir "$work/shared"
  pids=()
  for i in 1 2 3 4 5 6; do
    mkdir "$work/fixtures$i"
    jvm "$work/out$i" "${native_access[@]}" -Dnativeutils.work.dir="$work/shared" \
      -cp "$(probe "$JAR")" LoaderProbe use "$work/fixtures$i" &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || fail "JVM $((i + 1)) exit status"
    answered_every_native_method "$work/out$((i + 1))" || { fail "JVM $((i + 1)): not every native method called and answered right:"; cat "$work/out$((i + 1))"; }
    expect "$work/out$((i + 1))" "extracted to $work/shared/nativeutils-" "JVM $((i + 1)) loaded the bundled copy"
  done
  nothing_left "$work/shared"
  ;;

native_access)
  jdk_from "$ILLEGAL_NATIVE_ACCESS_JDK" ||
    skip "JDK $java_release has no --illegal-native-access; needs JDK $ILLEGAL_NATIVE_ACCESS_JDK+"
  mkdir "$work/tmp" "$work/fixtures"
  # -jar: the manifest's Enable-Native-Access lets the examiner load the library.
  jvm "$work/out" --illegal-native-access=deny -Djava.io.tmpdir="$work/tmp" -jar "$JAR" / ||
    fail "java -jar exit status $?"
  expect "$work/out" "^/ +mount point " "examiner through the manifest"
  # Class path: the flag does it.
  jvm "$work/out" --illegal-native-access=deny --enable-native-access=ALL-UNNAMED -Djava.io.tmpdir="$work/tmp" \
    -cp "$(probe "$JAR")" LoaderProbe use "$work/fixtures" || fail "probe exit status $?"
  answered_every_native_method "$work/out" || { fail "with the flag, not every native method called and answered right:"; cat "$work/out"; }
  # Neither: every attempt is refused, and the error says what to pass.
  jvm "$work/out" --illegal-native-access=deny -Djava.io.tmpdir="$work/tmp" \
    -cp "$(probe "$JAR")" LoaderProbe status || fail "status exit $?"
  expect "$work/out" "^available: false$" "refused without the flag"
  expect "$work/out" "^Run with --enable-native-access=ALL-UNNAMED\.$" "names the flag"
  [ "$(grep -c 'Illegal native access' "$work/out")" = 1 ] || fail "the refusal is listed once"
  expect "$work/out" "^suppressed: 1$" "one attempt, one cause"
  expect_not "$work/out" "^Set |System.loadLibrary" "nothing tried or advised that the flag does not fix"
  nothing_left "$work/tmp"
  # On the module path the flag takes the module's name, and the message says it.
  module=com.qel.yoz.common.core.utils
  jvm "$work/out" --illegal-native-access=deny -Djava.io.tmpdir="$work/tmp" --module-path "$JAR" \
    --add-modules $module -cp "$PROBE_JAR" LoaderProbe status || fail "status exit $?"
  expect "$work/out" "^Run with --enable-native-access=$module\.$" "names the module"
  mkdir "$work/module-fixtures"
  jvm "$work/out" --illegal-native-access=deny --enable-native-access=$module -Djava.io.tmpdir="$work/tmp" \
    --module-path "$JAR" --add-modules $module -cp "$PROBE_JAR" LoaderProbe use "$work/module-fixtures" ||
    fail "probe exit status $?"
  answered_every_native_method "$work/out" || { fail "with the module's flag, not every native method called and answered right:"; cat "$work/out"; }
  nothing_left "$work/tmp"
  ;;

foreign)
  # A real library that is not this one, named by the property and found on
  # java.library.path under the versioned name: loaded, then refused.
  other=$(ldconfig -p 2>/dev/null | sed -n 's/^\s*libz\.so\.1 .*=> //p' | head -1)
  [ -n "$other" ] && [ -e "$other" ] || skip "no libz.so.1 to stand in for a foreign library"
  version=$(unzip -p "$JAR" META-INF/MANIFEST.MF | sed -n 's/^Implementation-Version: *\([^\r]*\).*/\1/p')
  mkdir "$work/path"
  cp "$other" "$work/path/libnativeutils-$version.so"
  for how in "-Dnativeutils.library.path=$other -cp $(probe "$JAR")" \
      "-Djava.library.path=$work/path -cp $(probe "$CLASSES_JAR")"; do
    # shellcheck disable=SC2086
    jvm "$work/out" "${native_access[@]}" $how LoaderProbe status || fail "status exit $?"
    expect "$work/out" "^available: false$" "$how: not available"
    expect "$work/out" "^loaded from: null$" "$how: not counted as loaded"
    expect "$work/out" "loaded, but it does not hold this library \(nativeutils $version expected" "$how: says it is not ours"
    # shellcheck disable=SC2086
    jvm "$work/out" "${native_access[@]}" $how LoaderProbe first-use || fail "first-use exit $?"
    expect "$work/out" "threw UnsatisfiedLinkError, same as loadError: true" "$how: first use throws why"
    expect "$work/out" "^second use threw NoClassDefFoundError$" "$how: later uses find the class unusable"
  done
  expect "$work/out" "a libnativeutils-$version.so on java.library.path must be this library" "names the file to replace"
  ;;

property_siblings)
  # With the property set, a second class loader cannot load the same file:
  # the message says why, and does not send it back to the property.
  jvm "$work/out" "${native_access[@]}" -Dnativeutils.library.path="$LIB" -cp "$PROBE_JAR:$CLASSES_JAR" \
    LoaderProbe sibling-status "$JAR" || fail "probe exit status $?"
  expect "$work/out" "^first: file $LIB \(nativeutils.library.path\)$" "the first loader loads the file"
  expect "$work/out" "^second available: false$" "the second cannot"
  expect "$work/out" "another has loaded this one: load NativeUtils through one class loader .* or leave -Dnativeutils.library.path unset" "says what helps"
  expect_not "$work/out" "Set -Dnativeutils.library.path to" "no advice to set what is the cause"
  ;;

*)
  unknown_case
  ;;
esac
finish_case
