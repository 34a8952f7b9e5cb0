#!/bin/bash
# Each way a load fails that a user meets, made for real, and the fix the
# error gives for it: a noexec work folder, an open /tmp, a missing
# java.io.tmpdir, a dangling link as the work folder, another user's link on
# the way to a named path, a jar moved away after its classes were read, a
# full work folder, an unreadable /proc/self/status; and a umask of 0277,
# under which the load works.
#   fixesTest.sh JAVA
# with JAR, PROBE_JAR and LIB in the environment. The cases that need root
# (another user, mounts) say so and are left out where it is missing.
set -u
java=$1
case_name="the fix each failed load gives"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
source "$(dirname "$0")/pageQuote.sh"

native_access=()
jdk_from "$NATIVE_ACCESS_WARNING_JDK" && native_access=(--enable-native-access=ALL-UNNAMED)
generic_fix="Set -Dnativeutils.library.path=/path/to/libnativeutils.so to name a library file built for this platform"
is_root() { [ "$(id -u)" = 0 ]; }
not_run() { echo "not run: $*"; echo "$*" >>"$work/not-run"; }
finish_notes() { [ -e "$work/not-run" ] && sed 's/^/not run: /' "$work/not-run"; }

# status OUT JVM-OPTIONS...: LoaderProbe's status in OUT.
status() {
  local out=$1
  shift
  checked_jvm "$out" "$out" "${native_access[@]}" -Djava.library.path="$work/empty" "$@" \
    -cp "$JAR:$PROBE_JAR" LoaderProbe status || fail "$out: exit status $?"
}
# refused OUT WHAT REASON FIX: not loaded, the reason said, FIX the whole line of the fix given,
# and no fix of another case after it.
refused() {
  grep -qxF "available: false" "$1" || fail "$2: loaded: $(cat "$1")"
  grep -qF -- "$3" "$1" || fail "$2: no '$3' in: $(cat "$1")"
  grep -qxF -- "$4" "$1" || fail "$2: the fix is not '$4': $(cat "$1")"
  if grep -qF "$generic_fix" "$1"; then fail "$2: the generic fix after the specific one: $(cat "$1")"; fi
}

mkdir "$work/tmp"
status "$work/loads.out" -Djava.io.tmpdir="$work/tmp"
platform=$(sed -n 's|^loaded from: bundled resource \([^/]*\)/.*|\1|p' "$work/loads.out")
[ -n "$platform" ] || fail "no platform folder in: $(cat "$work/loads.out")"

# A noexec work folder: the copy's path said once, the mount named as the cause, both ways out.
mkdir "$work/noexec"
"$private_tmpfs" "$work/noexec" noexec,size=4m "$java" -Xcheck:jni -XX:-UsePerfData "${native_access[@]}" \
  -Djava.library.path="$work/empty" -Dnativeutils.work.dir="$work/noexec" -cp "$JAR:$PROBE_JAR" LoaderProbe status \
  >"$work/noexec.out" 2>&1
case $? in
77) not_run "noexec: $(cat "$work/noexec.out")" ;;
0)
  refused "$work/noexec.out" noexec "is on a file system mounted noexec (at $work/noexec): no code runs from files on such a mount" \
    "Either set -Dnativeutils.work.dir=DIR to a directory on a file system mounted without noexec, or set -Dnativeutils.library.path=/path/to/libnativeutils.so to a copy installed on one (nothing is extracted then)."
  quoted noexec "$work/noexec.out"
  copy=$(sed -n 's|.*extracted to \(.*\) but cannot be loaded.*|\1|p' "$work/noexec.out")
  [ -n "$copy" ] && [ "$(grep -oF -- "$copy" "$work/noexec.out" | wc -l)" = 1 ] ||
    fail "noexec: the copy's path not said exactly once: $(cat "$work/noexec.out")"
  ;;
*) fail "noexec: exit status: $(cat "$work/noexec.out")" ;;
esac

# /tmp open to all, without its sticky bit (the jars copied to /mnt first: the clone may lie under /tmp).
"$private_tmpfs" /mnt mode=0755,size=16m sh -c '
  cp "$1" /mnt/nativeutils.jar && cp "$2" /mnt/probe.jar && mount -t tmpfs -o mode=0777,size=4m open-tmp /tmp || exit 77
  shift 2
  exec "$@" -Djava.io.tmpdir=/tmp -cp /mnt/nativeutils.jar:/mnt/probe.jar LoaderProbe status' \
  sh "$JAR" "$PROBE_JAR" "$java" -Xcheck:jni -XX:-UsePerfData "${native_access[@]}" -Djava.library.path="$work/empty" \
  >"$work/open-tmp.out" 2>&1
case $? in
77) not_run "an open /tmp: $(cat "$work/open-tmp.out")" ;;
0)
  refused "$work/open-tmp.out" "an open /tmp" "/tmp is writable by other users without the sticky bit (mode 777)" \
    "Make /tmp sticky (chmod +t /tmp, its usual mode 1777) or writable by its owner alone (chmod go-w /tmp), or set -Dnativeutils.work.dir=DIR to a folder of your own (mkdir -m 700 DIR) that only root and you can write to, up to /."
  quoted open_tmp "$work/open-tmp.out"
  ;;
*) fail "an open /tmp: exit status: $(cat "$work/open-tmp.out")" ;;
esac

# java.io.tmpdir missing; the work folder a dangling link.
# (JDK 25 warns of the missing folder itself: the one warning allowed.)
"$java" -Xcheck:jni -XX:-UsePerfData "${native_access[@]}" -Djava.library.path="$work/empty" \
  -Djava.io.tmpdir="$work/missing" -cp "$JAR:$PROBE_JAR" LoaderProbe status >"$work/no-tmpdir.out" 2>&1 ||
  fail "no java.io.tmpdir: exit status $?"
if grep -v '^WARNING: java.io.tmpdir directory does not exist$' "$work/no-tmpdir.out" | grep -q WARNING; then
  fail "no java.io.tmpdir: a warning: $(cat "$work/no-tmpdir.out")"
fi
refused "$work/no-tmpdir.out" "no java.io.tmpdir" "the work directory $work/missing (java.io.tmpdir) does not exist" \
  "Create the directory $work/missing, or set -Dnativeutils.work.dir=DIR (or -Djava.io.tmpdir=DIR) to an existing one."
quoted no_tmpdir "$work/no-tmpdir.out"
ln -s "$work/nowhere" "$work/dangling"
status "$work/dangling.out" -Dnativeutils.work.dir="$work/dangling"
refused "$work/dangling.out" "a dangling link" \
  "the work directory $work/dangling (-Dnativeutils.work.dir) is a symbolic link to $work/nowhere, which leads to no directory" \
  "Make the link lead to a directory, or set -Dnativeutils.work.dir=DIR to an existing one."
quoted dangling_work_folder "$work/dangling.out"

# A full work folder: said so, and that each JVM holds its deleted copy's space.
mkdir "$work/full"
"$private_tmpfs" "$work/full" size=64k bash -c 'dd if=/dev/zero of="$0/filler" bs=4k count=64 2>/dev/null; exec "$@"' \
  "$work/full" "$java" -Xcheck:jni -XX:-UsePerfData "${native_access[@]}" -Djava.library.path="$work/empty" \
  -Dnativeutils.work.dir="$work/full" -cp "$JAR:$PROBE_JAR" LoaderProbe status >"$work/full.out" 2>&1
case $? in
77) not_run "a full work folder: $(cat "$work/full.out")" ;;
0)
  refused "$work/full.out" "a full work folder" \
    "its file system is full: each running JVM that loaded the library from there holds its deleted copy's space until it exits" \
    "Make room on the file system of $work/full, or set -Dnativeutils.work.dir=DIR to a directory on a file system with room for one more copy."
  quoted full "$work/full.out"
  grep -qF "cannot be copied into the work directory $work/full (-Dnativeutils.work.dir) (java.io.IOException: No space left on device)" \
    "$work/full.out" || fail "a full work folder: the cause not said: $(cat "$work/full.out")"
  ;;
*) fail "a full work folder: exit status: $(cat "$work/full.out")" ;;
esac

# A jar moved away after its classes were read: a library and record planted beside it are not read.
mkdir -p "$work/upgraded/$platform"
cp "$JAR" "$work/upgraded/nativeutils.jar"
other=$(ldconfig -p 2>/dev/null | sed -n 's/^\s*libz\.so\.1 .*=> //p' | head -1)
[ -n "$other" ] && [ -e "$other" ] || other=$LIB
cp "$other" "$work/upgraded/$platform/libnativeutils.so"
crc32() { gzip -c -n "$1" | tail -c8 | head -c4 | od -An -tx1 | awk '{print $4 $3 $2 $1}'; }
printf '%s %s %s\n' "$platform" "$(stat -c %s "$other")" "$(crc32 "$other")" >"$work/upgraded/bundled-libraries"
checked_jvm "$work/gone.out" "$work/gone.out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" \
  -Djava.library.path="$work/empty" -cp "$PROBE_JAR" LoaderProbe gone-jar "$work/upgraded/nativeutils.jar" ||
  fail "gone jar: exit status $?"
refused "$work/gone.out" "a jar moved away" \
  "not bundled, as the jar these classes were loaded from, $work/upgraded/nativeutils.jar, cannot be opened" \
  "Restart the JVM once the jar is back in place (an upgrade that replaced it while this JVM ran), or set -Dnativeutils.library.path=/path/to/libnativeutils.so."
quoted jar_gone "$work/gone.out"
if grep -q "does not hold this library\|extracted to" "$work/gone.out"; then
  fail "a jar moved away: the file beside it was read: $(cat "$work/gone.out")"
fi

# The everyday ones: a jar without this platform's library, a named file that is not there or is
# another library, native access refused.
checked_jvm "$work/not-bundled.out" "$work/not-bundled.out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" \
  -Djava.library.path="$work/empty" -cp "$CLASSES_JAR:$PROBE_JAR" LoaderProbe status || fail "exit status $?"
grep -qxF "available: false" "$work/not-bundled.out" || fail "not bundled: loaded"
grep -qF "$generic_fix" "$work/not-bundled.out" || fail "not bundled: no way to name a file given"
quoted not_bundled "$work/not-bundled.out"
status "$work/missing-file.out" -Dnativeutils.library.path="$work/missing.so"
refused "$work/missing-file.out" "a named file that is not there" "nativeutils.library.path=$work/missing.so" \
  "Set -Dnativeutils.library.path to this library's libnativeutils.so built for this platform, or leave it unset to load the copy bundled in the jar."
quoted missing_named_file "$work/missing-file.out"
if [ "$other" != "$LIB" ]; then
  status "$work/foreign.out" -Dnativeutils.library.path="$work/upgraded/$platform/libnativeutils.so"
  refused "$work/foreign.out" "another library named" "that file loaded, but it does not hold this library" \
    "Set -Dnativeutils.library.path to this library's libnativeutils.so, or leave it unset to load the copy bundled in the jar."
  quoted foreign_file "$work/foreign.out"
else
  not_run "another library as the named file: no libz.so.1 to stand in for one"
fi
if jdk_from "$ILLEGAL_NATIVE_ACCESS_JDK"; then
  checked_jvm "$work/native-access.out" "$work/native-access.out" --illegal-native-access=deny \
    -Djava.io.tmpdir="$work/tmp" -Djava.library.path="$work/empty" -cp "$JAR:$PROBE_JAR" LoaderProbe status ||
    fail "exit status $?"
  refused "$work/native-access.out" "native access refused" "native access is not enabled for this code" \
    "Run with --enable-native-access=ALL-UNNAMED."
  quoted native_access "$work/native-access.out"
else
  not_run "native access refused: JDK $java_release has no --illegal-native-access"
fi

if ! is_root; then
  not_run "the cases of another user's links, an unreadable /proc/self/status and a umask of 0277 need root"
  finish_case
fi
command -v setpriv >/dev/null || skip "no setpriv to run as another user"

# Another user's link on the way to each named path, in a sticky folder all may write.
mkdir -m 1777 "$work/shared"
chmod 1777 "$work/shared"
mkdir "$work/mine" "$work/libdir"
cp "$LIB" "$work/mine/libnativeutils.so"
cp "$LIB" "$work/libdir/libnativeutils-1.0.0.so"
ln -s "$work/mine" "$work/shared/app-work" && ln -s "$work/mine/libnativeutils.so" "$work/shared/lib.so" &&
  ln -s "$work/libdir" "$work/shared/libdir" && chown -h 65534 "$work"/shared/* || fail "cannot make uid 65534's links"
link_reason="is a symbolic link owned by uid 65534, neither root nor this process's user (uid 0), in $work/shared, which is writable by other users: that user chose, and may change, where it leads"
status "$work/link-work.out" -Dnativeutils.work.dir="$work/shared/app-work"
refused "$work/link-work.out" "the work folder through a link" "$work/shared/app-work $link_reason" \
  "Name a path that passes no link of another user's in place of $work/shared/app-work (the folder it should lead to, once you have checked it), or set -Dnativeutils.work.dir=DIR to a folder of your own (mkdir -m 700 DIR) that only root and you can write to, up to /."
quoted link_work_folder "$work/link-work.out"
[ -z "$(ls -A "$work/mine")" ] || [ "$(ls -A "$work/mine")" = libnativeutils.so ] ||
  fail "written through another user's link: $(ls -A "$work/mine")"
status "$work/link-property.out" -Dnativeutils.library.path="$work/shared/lib.so"
refused "$work/link-property.out" "the library path through a link" "$work/shared/lib.so $link_reason" \
  "Name a path that passes no link of another user's in place of $work/shared/lib.so (the folder it should lead to, once you have checked it), or name a copy of the library in a folder that only root and you can write to, up to /."
quoted link_library_path "$work/link-property.out"
checked_jvm "$work/link-path.out" "$work/link-path.out" "${native_access[@]}" -Djava.io.tmpdir="$work/tmp" \
  -Djava.library.path="$work/shared/libdir" -cp "$CLASSES_JAR:$PROBE_JAR" LoaderProbe status || fail "exit status $?"
refused "$work/link-path.out" "java.library.path through a link" \
  "java.library.path: $work/shared/libdir/libnativeutils-1.0.0.so is refused, and was not loaded: $work/shared/libdir $link_reason" \
  "Name a path that passes no link of another user's in place of $work/shared/libdir (the folder it should lead to, once you have checked it), or put libnativeutils-1.0.0.so in a folder of java.library.path that only root and you can write to, up to /."
quoted link_java_library_path "$work/link-path.out"

# A work folder of another user's.
mkdir "$work/theirs"
chown 65534 "$work/theirs"
status "$work/theirs.out" -Dnativeutils.work.dir="$work/theirs"
refused "$work/theirs.out" "another user's work folder" "$work/theirs is owned by uid 65534" \
  "Use a folder owned by root or by this process's user in place of $work/theirs, or set -Dnativeutils.work.dir=DIR to a folder of your own (mkdir -m 700 DIR) that only root and you can write to, up to /."
quoted others_work_folder "$work/theirs.out"

# As uid 65534: under a umask of 0277 its own folder serves; without /proc/self/status it is refused,
# and the fix is not the folder of its own that it already has. (A /proc of a tmpfs holds only the
# link to the running program, which the launcher needs to find its JDK.)
cp "$JAR" "$PROBE_JAR" "$work/tmp/"
as_other() { # as_other OUT PROC-OPTIONS UMASK: LoaderProbe status as uid 65534, work folder /mnt/own
  "$private_tmpfs" /mnt mode=0755,size=16m sh -c '
    mkdir -m 0700 /mnt/own && chown 65534 /mnt/own && cp "$1" "$2" /mnt/ && chmod 0644 /mnt/*.jar || exit 1
    if [ -n "$4" ]; then
      java=$(readlink -f "$3")
      mount -t tmpfs -o size=64k,mode=0755 no-proc /proc && mkdir /proc/self && ln -s "$java" /proc/self/exe || exit 77
    fi
    umask "$5"
    exec setpriv --reuid=65534 --regid=65534 --clear-groups "$3" -Xcheck:jni -XX:-UsePerfData $6 \
      -Djava.library.path=/mnt/empty -Dnativeutils.work.dir=/mnt/own \
      -cp /mnt/$(basename "$1"):/mnt/$(basename "$2") LoaderProbe status' \
    sh "$JAR" "$PROBE_JAR" "$java" "$2" "$3" "${native_access[*]}" >"$1" 2>&1
}
as_other "$work/umask.out" "" 0277
case $? in
77) not_run "a umask of 0277: $(cat "$work/umask.out")" ;;
0) grep -qxF "available: true" "$work/umask.out" || fail "a umask of 0277: not loaded: $(cat "$work/umask.out")" ;;
*) fail "a umask of 0277: exit status: $(cat "$work/umask.out")" ;;
esac
as_other "$work/no-status.out" no-proc 0022
case $? in
77) not_run "no /proc/self/status: $(cat "$work/no-status.out")" ;;
0)
  refused "$work/no-status.out" "no /proc/self/status" \
    "/mnt/own is owned by uid 65534, neither root nor this process's user (unknown: /proc/self/status cannot be read)" \
    "Let this process read /proc/self/status (mount /proc), so that its user is known: until then only what root owns passes, and /mnt/own is not root's."
  quoted unknown_user "$work/no-status.out"
  if grep -qF "mkdir -m 700" "$work/no-status.out"; then fail "no /proc/self/status: the fix that failed is given"; fi
  ;;
*) fail "no /proc/self/status: exit status: $(cat "$work/no-status.out")" ;;
esac
if [ "$(grep -c '^not run: ' <<<"$(finish_notes)")" = 0 ]; then all_quoted; fi
finish_case
