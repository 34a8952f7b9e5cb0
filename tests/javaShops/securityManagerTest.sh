#!/bin/bash
# The jar under a security manager whose policy grants the application
# nothing: granted what it needs, the jar loads its library and serves the
# application; granted nothing, or not the file access it needs, the load
# fails with a message naming the permission to grant, and asking never
# throws.
#   securityManagerTest.sh JAVA
# with JAR (the jar users get) and PROBE_JAR (shops.Probe, Java 8 classes)
# in the environment. JAVA may be a root's launcher that runs the JVM in a
# chroot holding the current folder: everything the JVM reads is copied
# into the scratch folder, the current one.
set -u
java=$1
case_name="under a security manager"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
cd "$work" || exit 1
# A root's launcher that needs root for its chroot says so with status 125.
"$java" -XX:-UsePerfData -version >/dev/null 2>&1
[ $? -eq 125 ] && skip "$java runs its JVM in a chroot, which needs root"
cp "$JAR" nativeutils.jar
cp "$PROBE_JAR" probe.jar
mkdir tmp

# JDK 17 warns that the command line enabled the deprecated security
# manager; these two lines alone are expected.
printf '%s\n' "WARNING: A command line option has enabled the Security Manager" \
  "WARNING: The Security Manager is deprecated and will be removed in a future release" >expected-warnings

# run POLICY [REQUEST]: the probe under the policy, its output in out. The
# request goes in on standard input: JDK 8's launcher warns under
# -Xcheck:jni for each argument of main.
run() {
  local policy=$1
  echo "${2:-}" | "$java" -Xcheck:jni -XX:-UsePerfData -Djava.security.manager -Djava.security.policy=="$work/$policy" \
    -Djava.io.tmpdir="$work/tmp" -cp nativeutils.jar:probe.jar shops.Probe >out 2>&1
  local rc=$?
  # The message names the jar's code base with the escapes in upper case.
  grep -vxF -f expected-warnings out | upper_escapes >out.checked
  if grep -q WARNING out.checked; then
    fail "warning under $policy"
  fi
  mv out.checked out
  [ $rc -eq 0 ] || fail "$policy: exit status $rc: $(cat out)"
}
expect() {
  grep -qF -- "$2" out || fail "$1: no '$2' in: $(cat out)"
}
refute() {
  if grep -qF -- "$2" out; then fail "$1: '$2' in: $(cat out)"; fi
}

# The jar's code base as a policy names it, a URL (a space in the path as
# %20), which the failed load's message names too. The application is
# granted none of what the library needs; its own checks read what the
# system says (/proc/self/status, /etc/group, the fixtures' owners) in a
# folder of its own.
codebase="file:$(file_url "$work/nativeutils.jar")"
application_grant() {
  cat <<POLICY
grant codeBase "file:$(file_url "$work/probe.jar")" {
  permission java.io.FilePermission "$work/$1/-", "read,write";
  permission java.io.FilePermission "/proc/self/status", "read";
  permission java.io.FilePermission "/etc/group", "read";
  permission java.lang.RuntimePermission "accessUserInformation";
};
POLICY
}

cat >granted.policy <<POLICY
grant codeBase "$codebase" { permission java.security.AllPermission; };
POLICY
application_grant granted >>granted.policy
mkdir granted
run granted.policy "use $work/granted"
expect granted "available: true"
answered_every_native_method out || fail "granted: not every native method answered right: $(cat out)"
[ -z "$(ls -A tmp)" ] || fail "granted: left in the work directory: $(ls tmp)"

# The least docs/java-shops.md names: property reads, the files under the work
# directory, the owner and mode of it and of each folder above it, the
# process's user, loading a library.
folders_up() {
  local folder=$1
  while :; do
    echo "  permission java.io.FilePermission \"$folder\", \"read\";"
    [ "$folder" = / ] && break
    folder=$(dirname "$folder")
  done
}
cat >least.policy <<POLICY
grant codeBase "$codebase" {
  permission java.util.PropertyPermission "*", "read";
  permission java.io.FilePermission "$work/tmp/-", "read,write,delete";
$(folders_up "$(realpath tmp)")
  permission java.io.FilePermission "/proc/self/status", "read";
  permission java.lang.RuntimePermission "accessUserInformation";
  permission java.lang.RuntimePermission "loadLibrary.*";
};
POLICY
application_grant least >>least.policy
mkdir least
run least.policy "use $work/least"
expect least "available: true"
expect least "platform: linux-"
answered_every_native_method out || fail "least: not every native method answered right: $(cat out)"
[ -z "$(ls -A tmp)" ] || fail "least: left in the work directory: $(ls tmp)"

# Nothing granted: the first property read is refused.
: >nothing.policy
run nothing.policy
expect nothing "available: false"
expect nothing "platform: null"
expect nothing 'the security policy denies this jar permission java.util.PropertyPermission "nativeutils.library.path", "read";'
expect nothing "Grant this jar (codeBase \"$codebase\") that permission in the security policy"

# The properties readable, no file access: the copy is refused, and the
# message is about the permission, not about a work directory to choose.
cat >no-files.policy <<POLICY
grant codeBase "$codebase" { permission java.util.PropertyPermission "*", "read"; };
POLICY
run no-files.policy
expect no-files "available: false"
expect no-files "the security policy denies this jar permission java.io.FilePermission"
refute no-files "-Dnativeutils.work.dir=DIR to a directory this process can write to"
[ -z "$(ls -A tmp)" ] || fail "no-files: left in the work directory: $(ls tmp)"
finish_case
