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

# A case's table of JVM arguments separates them by tabs, as a path may hold
# a space: tab_split TEXT sets words to TEXT's tab-separated words.
tab=$'\t'
tab_split() { IFS=$tab read -r -a words <<<"$1"; }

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
  # No trace of the main thread is an empty one (never a move of /dev/null).
  if [ -n "$main_trace" ]; then mv "$main_trace" "$work/trace"; else : >"$work/trace"; fi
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
  expect "$work/out" "java.library.path: no libnativeutils-$version.so served from its absolute folders \($work/old\)" "versioned name, old copy ignored"
  # This build bundles the platform: a jar without it was repackaged.
  expect "$work/out" "this jar was built with the library for linux-[a-z0-9_]+ but no longer holds it" "a repackaged jar"
  expect "$work/out" "^Set -Dnativeutils.library.path=/path/to/libnativeutils.so .* or put libnativeutils-$version.so in an absolute folder of java.library.path" "the fixes that help"
  expect_not "$work/out" "nativeutils.work.dir" "the work directory cannot help"
  # A platform the jar never carries is said as such.
  jvm "$work/out" "${native_access[@]}" -Dnativeutils.platform=linux-sparc -cp "$(probe "$JAR")" LoaderProbe status ||
    fail "status exit $?"
  expect "$work/out" "not in the jar \(no build exists for platform linux-sparc, chosen by -Dnativeutils.platform\)" "an unknown platform"
  expect "$work/out" "^suppressed: 0$" "no exception to ride along"
  jvm "$work/out" "${native_access[@]}" -Djava.library.path="$work/versioned" \
    -cp "$(probe "$CLASSES_JAR")" LoaderProbe status || fail "status exit $?"
  # By its full path, and saying what failed before it.
  expect "$work/out" "^loaded from: file $work/versioned/libnativeutils-$version.so \(java.library.path\); before it, tried: 1. the bundled resource .*: not in the jar" "the versioned copy loads"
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
  expect "$work/out" "^suppressed: 1$" "the failed load rides along"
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
  for arguments in "-Dnativeutils.library.path=$other${tab}-cp${tab}$(probe "$JAR")" \
      "-Djava.library.path=$work/path${tab}-cp${tab}$(probe "$CLASSES_JAR")"; do
    tab_split "$arguments"
    how=${words[*]}
    jvm "$work/out" "${native_access[@]}" "${words[@]}" LoaderProbe status || fail "status exit $?"
    expect "$work/out" "^available: false$" "$how: not available"
    expect "$work/out" "^loaded from: null$" "$how: not counted as loaded"
    expect "$work/out" "loaded, but it does not hold this library \(nativeutils $version expected" "$how: says it is not ours"
    jvm "$work/out" "${native_access[@]}" "${words[@]}" LoaderProbe first-use || fail "first-use exit $?"
    expect "$work/out" "threw UnsatisfiedLinkError, same as loadError: true" "$how: first use throws why"
    expect "$work/out" "^second use threw NoClassDefFoundError$" "$how: later uses find the class unusable"
  done
  expect "$work/out" "a libnativeutils-$version.so on java.library.path must be this library" "names the file to replace"
  ;;

work_folder_rule)
  # The work directory and every folder above it, real path: owned by root or
  # this user, writable by no one else unless sticky. A refused one is named
  # with what is wrong and the fix, and nothing is written there.
  [ "$(id -u)" = 0 ] || skip "needs root to give a folder to uid 65534"
  mkdir -m 0777 "$work/open" "$work/group" "$work/sticky" "$work/own" "$work/theirs"
  chmod 0777 "$work/open"
  chmod 0770 "$work/group"
  chmod 1777 "$work/sticky"
  chmod 0700 "$work/own"
  chmod 0755 "$work/theirs"
  chown 65534 "$work/theirs"
  mkdir -m 0700 "$work/open/mine"
  ln -s open "$work/link-to-open"
  ln -s own "$work/link-to-own"
  # FOLDER  the folder refused (empty: it loads)  what is wrong
  while read -r folder refused what; do
    jvm "$work/out" "${native_access[@]}" -Djava.library.path="$work/empty" -Dnativeutils.work.dir="$work/$folder" \
      -cp "$(probe "$JAR")" LoaderProbe status || fail "$folder: status exit $?"
    if [ "$refused" = - ]; then
      expect "$work/out" "^available: true$" "$folder: loads"
      expect "$work/out" "extracted to $(realpath "$work/$folder")/nativeutils-" "$folder: copied through its real path"
    else
      expect "$work/out" "^available: false$" "$folder: refused"
      expect "$work/out" "the work directory $work/$folder \(-Dnativeutils.work.dir\) is refused, and nothing was written there: $work/$refused is $what" "$folder: names the folder and what is wrong"
      expect "$work/out" "so another user could swap the copy for a library of their own" "$folder: says why"
      expect "$work/out" "set -Dnativeutils.work.dir=DIR to a folder of your own \(mkdir -m 700 DIR\)" "$folder: the fix"
      expect_not "$work/out" "extracted to" "$folder: nothing copied"
    fi
    nothing_left "$work/$folder"
  done <<'CASES'
open         open    writable by other users without the sticky bit \(mode 777\)
group        group   writable by its group without the sticky bit \(mode 770\)
open/mine    open    writable by other users without the sticky bit
theirs       theirs  owned by uid 65534, neither root nor this process's user \(uid 0\)
link-to-open open    writable by other users without the sticky bit
sticky       -
own          -
link-to-own  -
CASES
  expect "$work/out" "^available: true$" "the last case loads"
  jvm "$work/out" "${native_access[@]}" -Djava.library.path="$work/empty" -Dnativeutils.work.dir="$work/open" \
    -cp "$(probe "$JAR")" LoaderProbe status || fail "status exit $?"
  expect "$work/out" "^Make $work/open sticky \(chmod \+t $work/open, as /tmp is\) or writable by its owner alone \(chmod go-w $work/open\)" "the fixes for an open folder"
  jvm "$work/out" "${native_access[@]}" -Djava.library.path="$work/empty" -Dnativeutils.work.dir="$work/theirs" \
    -cp "$(probe "$JAR")" LoaderProbe status || fail "status exit $?"
  expect "$work/out" "^Use a folder owned by root or by this process's user in place of $work/theirs" "the fix for another's folder"
  # The user is the effective one, not the owner of /proc/self: as uid 65534, its own 0700 folder loads.
  if command -v setpriv >/dev/null; then
    "$private_tmpfs" /mnt mode=0755,size=16m sh -c '
      mkdir -m 0700 /mnt/own && chown 65534 /mnt/own && cp "$1" "$2" /mnt/ && chmod 0644 /mnt/*.jar &&
      setpriv --reuid=65534 --regid=65534 --clear-groups "$3" -Xcheck:jni -XX:-UsePerfData $4 \
        -Dnativeutils.work.dir=/mnt/own -cp /mnt/$(basename "$1"):/mnt/$(basename "$2") LoaderProbe status' \
      sh "$JAR" "$PROBE_JAR" "$java" "${native_access[*]}" >"$work/out" 2>&1
    rc=$?
    if [ $rc = 77 ]; then
      echo "as uid 65534 not run: $(cat "$work/out")"
    else
      expect "$work/out" "^available: true$" "uid 65534's own folder"
      expect "$work/out" "extracted to /mnt/own/nativeutils-" "uid 65534's own folder used"
    fi
  else
    echo "no setpriv: the case of another user's own folder not run"
  fi
  ;;

steered_fallback)
  # The copy in the jar cannot serve (the classes alone; a full tmpfs), and
  # the working directory holds this very library under the fallback's name:
  # an empty or relative entry of java.library.path, which the JDK resolves
  # against the working directory, is not looked in; nor is a folder or a
  # file another user could rewrite.
  version=$(unzip -p "$JAR" META-INF/MANIFEST.MF | sed -n 's/^Implementation-Version: *\([^\r]*\).*/\1/p')
  name=libnativeutils-$version.so
  mkdir -p "$work/cwd/lib" "$work/open" "$work/writable" "$work/good" "$work/tmp"
  chmod 0777 "$work/open"
  for folder in cwd cwd/lib open writable good; do cp "$LIB" "$work/$folder/$name"; done
  chmod 0666 "$work/writable/$name"
  cd "$work/cwd" || exit 1
  # java.library.path, a tab, what the message says
  while IFS=$tab read -r path said; do
    jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -Djava.library.path="$path" \
      -cp "$(probe "$CLASSES_JAR")" LoaderProbe status || fail "$path: status exit $?"
    expect "$work/out" "^available: false$" "java.library.path=$path: nothing loaded"
    expect "$work/out" "^loaded from: null$" "java.library.path=$path: not loaded from anywhere"
    expect "$work/out" "$said" "java.library.path=$path: says why"
  done <<CASES
:lib:$work/empty${tab}not looked in, being relative to the working directory, which another user may control: "" \(the working directory\), lib$
$work/open${tab}java.library.path: $work/open/$name is refused, and was not loaded: $work/open is writable by other users without the sticky bit
$work/writable${tab}java.library.path: $work/writable/$name is refused, and was not loaded: $work/writable/$name is writable by other users \(mode 666\)
CASES
  expect "$work/out" "^Make $work/writable/$name writable by its owner alone \(chmod go-w $work/writable/$name\)" "the fix for a writable file"
  # The property's file under the same rule.
  jvm "$work/out" "${native_access[@]}" -Dnativeutils.library.path="$work/open/$name" -cp "$(probe "$JAR")" LoaderProbe status ||
    fail "status exit $?"
  expect "$work/out" "^available: false$" "a named file in an open folder: refused"
  expect "$work/out" "nativeutils.library.path=$work/open/$name \(nothing else is tried while it is set\) is refused, and was not loaded: $work/open is writable by other users" "a named file: says why"
  # A folder of the search that passes serves, by its full path, and says what failed before it.
  jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -Djava.library.path=":$work/open:$work/good" \
    -cp "$(probe "$CLASSES_JAR")" LoaderProbe status || fail "status exit $?"
  expect "$work/out" "^loaded from: file $work/good/$name \(java.library.path\); before it, tried: 1. the bundled resource .*: not in the jar .* 2. java.library.path: $work/open/$name is refused" "a folder that passes serves"
  # A work folder another user filled: the copy fails, leaves nothing, and
  # the trailing colon of java.library.path does not reach the planted file.
  mkdir "$work/full"
  "$private_tmpfs" "$work/full" size=64k bash -c '
    dd if=/dev/zero of="$0/filler" bs=4k count=64 2>/dev/null
    "$@"
    rc=$?
    find "$0" -mindepth 1 ! -name filler | sed "s/^/left behind: /"
    exit $rc' "$work/full" "$java" -Xcheck:jni -XX:-UsePerfData "${native_access[@]}" -Dnativeutils.work.dir="$work/full" \
    -Djava.library.path="$work/empty:" -cp "$(probe "$JAR")" LoaderProbe status >"$work/out" 2>&1
  rc=$?
  cd - >/dev/null || exit 1
  if [ $rc = 77 ]; then
    echo "full work folder not run: $(cat "$work/out")"
  else
    [ $rc = 0 ] || fail "full work folder: exit $rc"
    expect "$work/out" "^available: false$" "full work folder: nothing loaded"
    expect "$work/out" "cannot be copied into the work directory $work/full .*No space left on device" "full work folder: the copy failed"
    expect "$work/out" "not looked in, .*: \"\" \(the working directory\)" "full work folder: the working directory not searched"
    expect_not "$work/out" "^left behind:|^left in work directory" "full work folder: nothing left"
  fi
  ;;

leftovers)
  # What a killed JVM of this user left in the work folder (its 0700 folder
  # with the copy, its process gone, older than a minute) goes at the next
  # load; nothing else does.
  [ "$(id -u)" = 0 ] || skip "needs root to give a folder to uid 65534"
  version=$(unzip -p "$JAR" META-INF/MANIFEST.MF | sed -n 's/^Implementation-Version: *\([^\r]*\).*/\1/p')
  name=libnativeutils-$version.so
  mkdir "$work/tmp" "$work/elsewhere"
  sh -c 'exit 0' &
  gone=$!
  wait $gone
  [ -e /proc/$gone ] && skip "pid $gone was taken again at once"
  leftover() { # leftover NAME MODE AGE
    mkdir -m "$2" "$work/tmp/$1" && chmod "$2" "$work/tmp/$1" && echo old >"$work/tmp/$1/$name" &&
      touch -d "$3" "$work/tmp/$1"
  }
  leftover "nativeutils-$gone-killed" 0700 "2 minutes ago"
  leftover "nativeutils-$gone-recent" 0700 "now"
  leftover "nativeutils-$$-running" 0700 "2 minutes ago"
  leftover "nativeutils-$gone-open" 0755 "2 minutes ago"
  leftover "nativeutils-$gone-theirs" 0700 "2 minutes ago"
  chown 65534 "$work/tmp/nativeutils-$gone-theirs"
  leftover "nativeutils-$gone-more" 0700 "2 minutes ago"
  echo more >"$work/tmp/nativeutils-$gone-more/other"
  touch -d "2 minutes ago" "$work/tmp/nativeutils-$gone-more"
  echo mine >"$work/elsewhere/$name"
  ln -s "$work/elsewhere" "$work/tmp/nativeutils-$gone-link"
  # A JVM really killed between the copy and its delete (at its first unlink), its folder aged.
  killed=
  if command -v strace >/dev/null && strace -f -qq -o /dev/null -e trace=unlink -e inject=unlink:signal=SIGKILL:when=1 \
      "$java" -XX:-UsePerfData "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -cp "$(probe "$JAR")" LoaderProbe status \
      >/dev/null 2>&1; [ $? = 137 ]; then
    killed=$(find "$work/tmp" -mindepth 2 -maxdepth 2 -newer "$work/elsewhere/$name" -name "$name" | head -1)
    [ -n "$killed" ] || fail "the killed JVM left no copy"
    killed=$(dirname "$killed")
    touch -d "2 minutes ago" "$killed"
  else
    echo "strace cannot kill a JVM at its first unlink here: that case not run"
  fi
  jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -cp "$(probe "$JAR")" LoaderProbe status ||
    fail "status exit $?"
  expect "$work/out" "^available: true$" "loads"
  [ ! -e "$work/tmp/nativeutils-$gone-killed" ] || fail "the killed JVM's folder is still there"
  [ -z "$killed" ] || [ ! -e "$killed" ] || fail "the really killed JVM's folder is still there"
  for kept in recent running open theirs more link; do
    [ -e "$work/tmp/nativeutils-$gone-$kept" ] || [ -e "$work/tmp/nativeutils-$$-$kept" ] || fail "$kept: removed"
  done
  [ -e "$work/tmp/nativeutils-$gone-more/$name" ] || fail "the copy of a folder holding more was removed"
  [ "$(cat "$work/elsewhere/$name")" = mine ] || fail "a file through a link was removed"
  [ "$(find "$work/tmp" -mindepth 1 -maxdepth 1 | wc -l)" = 6 ] || { fail "not exactly the six kept:"; ls -la "$work/tmp"; }
  # A work folder of many entries is listed by a thread of the loader's (which the probe waits for).
  mkdir "$work/big"
  (cd "$work/big" && seq -f "entry-%g" 1 2000 | xargs touch) || fail "cannot fill a folder"
  mkdir -m 0700 "$work/big/nativeutils-$gone-killed" && echo old >"$work/big/nativeutils-$gone-killed/$name" &&
    touch -d "2 minutes ago" "$work/big/nativeutils-$gone-killed"
  [ "$(stat -c %s "$work/big")" -gt 16384 ] || echo "the folder of 2000 entries is not larger than 16 KiB here: listed at once"
  jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/big" -cp "$(probe "$JAR")" LoaderProbe status ||
    fail "status exit $?"
  expect "$work/out" "^available: true$" "a large work folder: loads"
  [ ! -e "$work/big/nativeutils-$gone-killed" ] || fail "a large work folder: the killed JVM's folder is still there"
  [ "$(find "$work/big" -mindepth 1 | wc -l)" = 2000 ] || fail "a large work folder: other entries removed"
  ;;

namesake)
  # An earlier entry of the class path holds a file under the bundled
  # library's name (another library): the copy comes from where the loader's
  # own classes are, a folder of classes or a jar inside a jar.
  other=$(ldconfig -p 2>/dev/null | sed -n 's/^\s*libz\.so\.1 .*=> //p' | head -1)
  [ -n "$other" ] && [ -e "$other" ] || skip "no libz.so.1 to stand in for a namesake"
  mkdir "$work/tmp"
  jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -cp "$(probe "$JAR")" LoaderProbe status ||
    fail "status exit $?"
  resource=com/qel/yoz/common/core/utils/$(sed -n 's|^loaded from: bundled resource \([^ ,]*\),.*|\1|p' "$work/out")
  [ -f "$work/out" ] && unzip -Z1 "$JAR" | grep -qxF "$resource" || fail "no bundled resource for this platform: $resource"
  mkdir -p "$work/namesake/$(dirname "$resource")" "$work/classes" "$work/outer/lib"
  cp "$other" "$work/namesake/$resource"
  unzip -q -d "$work/classes" "$JAR"
  (cd "$work/namesake" && "$(dirname "$java")/jar" --create --file "$work/namesake.jar" .) &&
    cp "$JAR" "$work/outer/lib/nativeutils.jar" &&
    (cd "$work/outer" && "$(dirname "$java")/jar" --create --no-compress --file "$work/outer.jar" lib) ||
    fail "cannot make the jars"
  for arguments in "namesake-folder${tab}$work/namesake${tab}$work/classes" \
      "namesake-nested${tab}$work/namesake.jar${tab}$work/outer.jar${tab}lib/nativeutils.jar"; do
    tab_split "$arguments"
    how=${words[0]}
    jvm "$work/out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" -cp "$PROBE_JAR" LoaderProbe "${words[@]}" ||
      fail "$how: exit $?"
    expect "$work/out" "^available: true$" "$how: our own library loads"
    expect "$work/out" "^loaded from: bundled resource " "$how: from the bundled copy"
    nothing_left "$work/tmp"
  done
  ;;

short_of_memory)
  # The heap filled, then some of it given back, the load runs short of
  # memory at one point or another: wherever it does, nothing is left in the
  # work directory, and where the copy itself ran out, the load fails saying
  # so (where even loading the class does, the JVM's error passes through).
  mkdir "$work/tmp"
  copy_ran_out=0
  for kilobytes in $(seq 40 8 200); do
    jvm "$work/out" "${native_access[@]}" -Xmx12m -XX:+UseSerialGC -Djava.io.tmpdir="$work/tmp" \
      -Djava.library.path="$work/empty" -cp "$(probe "$JAR")" LoaderProbe short-of-memory "$kilobytes" ||
      { fail "$kilobytes KiB: exit $?"; cat "$work/out"; }
    expect "$work/out" "^threw: (null|java.lang.OutOfMemoryError: Java heap space)$" "$kilobytes KiB: nothing else thrown"
    expect_not "$work/out" "^left in work directory" "$kilobytes KiB: nothing left while the JVM runs"
    nothing_left "$work/tmp"
    grep -q "cannot be copied into the work directory $work/tmp (java.io.tmpdir) (java.lang.OutOfMemoryError" "$work/out" &&
      copy_ran_out=$((copy_ran_out + 1))
  done
  [ $copy_ran_out -gt 0 ] || fail "no run was short of memory in the copy: the sweep of sizes needs moving"
  echo "$copy_ran_out runs were short of memory in the copy"
  ;;

work_folder_race)
  # Another user (uid 65534) renames every nativeutils-* folder that appears
  # in the work directory aside and puts one of its own in its place, while
  # JVMs of root start against it: in a folder it may write, nothing ever
  # appears; in a sticky one it may not rename what root made.
  [ "$(id -u)" = 0 ] || skip "needs root to run another user"
  command -v setpriv >/dev/null || skip "no setpriv to run as another user"
  cp "$JAR" "$work/nativeutils.jar"
  cp "$PROBE_JAR" "$work/probe.jar"
  "$private_tmpfs" /mnt mode=0755,size=32m bash -c '
    work=$1 java=$2
    shift 2
    mkdir -m 0777 /mnt/open && mkdir -m 1777 /mnt/sticky /mnt/theirs && chmod 0777 /mnt/open &&
      chmod 1777 /mnt/sticky /mnt/theirs && chown 65534 /mnt/theirs || exit 1
    # A file of root'"'"'s that a delete through a swapped folder would remove.
    mkdir /mnt/victim && echo kept >/mnt/victim/libnativeutils-1.0.0.so || exit 1
    for folder in open sticky theirs; do
      : >/mnt/$folder.log
      chmod 0666 /mnt/$folder.log
      rm -f /mnt/stop
      setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "
        while [ ! -e /mnt/stop ]; do
          for d in \"\$1\"/nativeutils-*; do
            [ -e \"\$d\" ] || continue
            echo \"seen \$d\" >>\"\$2\"
            if mv \"\$d\" \"\$d.aside\" 2>/dev/null; then
              ln -s /mnt/victim \"\$d\"
              echo \"swapped \$d\" >>\"\$2\"
            fi
          done
        done" attacker /mnt/$folder /mnt/$folder.log &
      attacker=$!
      for i in 1 2 3 4 5 6 7 8; do
        "$java" -Xcheck:jni -XX:-UsePerfData "$@" -Djava.library.path=/mnt/empty -Dnativeutils.work.dir=/mnt/$folder           -cp "$work/nativeutils.jar:$work/probe.jar" LoaderProbe status >"$work/$folder.$i" 2>&1
      done
      touch /mnt/stop
      wait $attacker
      cp /mnt/$folder.log "$work/$folder.log"
      ls -A /mnt/$folder >"$work/$folder.left"
    done
    ls -A /mnt/victim >"$work/victim.left"' race "$work" "$java" "${native_access[@]}" >"$work/out" 2>&1
  rc=$?
  [ $rc = 77 ] && skip "$(cat "$work/out")"
  [ $rc = 0 ] || { fail "race run: exit $rc"; cat "$work/out"; }
  for i in 1 2 3 4 5 6 7 8; do
    expect "$work/open.$i" "^available: false$" "open, start $i: refused"
    expect "$work/open.$i" "/mnt/open is writable by other users without the sticky bit" "open, start $i: says why"
    expect "$work/sticky.$i" "^available: true$" "sticky, start $i: loads"
    expect_not "$work/sticky.$i" "WARNING" "sticky, start $i: no warning"
  done
  [ ! -s "$work/open.log" ] || { fail "the other user found something in the refused folder:"; cat "$work/open.log"; }
  [ ! -s "$work/open.left" ] || { fail "left in the refused folder:"; cat "$work/open.left"; }
  for i in 1 2 3 4 5 6 7 8; do
    expect "$work/theirs.$i" "^available: false$" "another user's sticky folder, start $i: refused"
    expect "$work/theirs.$i" "/mnt/theirs is owned by uid 65534" "another user's sticky folder, start $i: says why"
  done
  [ ! -s "$work/theirs.log" ] || { fail "the other user found something in its own folder:"; cat "$work/theirs.log"; }
  [ "$(cat "$work/victim.left")" = libnativeutils-1.0.0.so ] || fail "a file outside the work folder was deleted"
  if grep -q '^swapped' "$work/sticky.log"; then fail "the other user swapped a folder in the sticky one:"; cat "$work/sticky.log"; fi
  echo "the other user saw $(grep -c '^seen' "$work/sticky.log") private folders in the sticky one and swapped none"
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
