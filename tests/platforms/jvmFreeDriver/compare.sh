#!/bin/bash
# A build without a JVM (musl's; loongarch64's besides its JVM) against a glibc build:
# the C driver, built once for each, calls every function of each library
# file on the same fixture (every function the tested file exports: checked
# against its export list), and both must answer alike. The glibc arguments
# name the reference, the musl ones the build under test:
#   compare.sh 'RUN_GLIBC' GLIBC_DRIVER GLIBC_LIBRARY 'RUN_MUSL' MUSL_DRIVER MUSL_LIBRARY
# RUN_* is the command (emulator, dynamic loader and its options) that
# starts that driver, or empty to start it as it is. The fixture lies on a
# tmpfs of a private mount namespace, so that its free space holds still.
# Exit 0 same, 1 different or failed, 77 skipped (the reason is printed).
set -u
if ! unshare -m --propagation private true 2>/dev/null; then
  echo "SKIP: no private mount namespace here: root may make one"
  exit 77
fi
# What the musl build exports: the driver must look up each of these.
exports=$("$(dirname "$0")/../../libraryFacts/exportsOf.sh" "$6") || { echo "FAIL: cannot read the exports of $6"; exit 1; }
export exports
fixture=$(dirname "$0")/../fixtureTree.sh
export fixture
exec unshare -m --propagation private bash -euc '
read -r -a run_glibc <<<"$1"
read -r -a run_musl <<<"$4"
glibc_driver=$2 glibc_library=$3 musl_driver=$5 musl_library=$6
d=$(mktemp -d)
out=$(mktemp -d)
trap "umount -R \"\$d\" 2>/dev/null; rmdir \"\$d\"; rm -rf \"\$out\"" EXIT
mapfile -t paths < <("$fixture" "$d")
[ "${#paths[@]}" -gt 0 ] || { echo "FAIL: no fixture"; exit 1; }
mkdir "$d/scratch"
# Besides the fixture: the root, whose free space varies, and the empty path.
paths+=(/ "")
status=0
"${run_glibc[@]}" "$glibc_driver" "$glibc_library" "$d/scratch" "${paths[@]}" >"$out/glibc" 2>&1 || status=1
"${run_musl[@]}" "$musl_driver" "$musl_library" "$d/scratch" "${paths[@]}" >"$out/musl" 2>&1 || status=1
# Free space on the root file system moves while the machine works.
sed -i "s|^/: \(.*\), free [0-9]*,|/: \1, free (varies),|" "$out/glibc" "$out/musl"
if [ $status -ne 0 ] || ! diff "$out/glibc" "$out/musl"; then
  echo "FAIL: the build under test answers otherwise (reference left, build under test right)"
  echo "--- reference:"; cat "$out/glibc"; echo "--- build under test:"; cat "$out/musl"
  exit 1
fi
# Groups of every member-list length, in a group file of the test'"'"'s own bound
# over /etc/group: named by file and as the real group (a process started
# with it), up to the bound; the number for an empty name and beyond it (last:
# a scan of the file stops at a line too long for the buffer).
members() { seq -f "member%05g" 1 "$1" | sed "s/\$/$2/" | paste -sd, -; }
cp /etc/group "$d/group"
{ echo ":x:54003:"; echo "biggroup:x:54000:$(members 3000 "")"; echo "hugegroup:x:54001:$(members 50000 "")"
  echo "toobig:x:54002:$(members 20000 "$(head -c 239 /dev/zero | tr "\0" x)")"; } >>"$d/group"
for gid in 54000 54001 54002 54003; do touch "$d/g$gid"; chgrp "$gid" "$d/g$gid"; done
mount --bind "$d/group" /etc/group
for gid in 54000 54001 54002 54003; do
  for build in glibc musl; do
    if [ $build = glibc ]; then run=("${run_glibc[@]}" "$glibc_driver" "$glibc_library"); else run=("${run_musl[@]}" "$musl_driver" "$musl_library"); fi
    setpriv --rgid=$gid --egid=0 --clear-groups "${run[@]}" "$d/scratch" "$d/g$gid" >"$out/$build-$gid" 2>&1 || status=1
  done
  if [ $status -ne 0 ] || ! diff "$out/glibc-$gid" "$out/musl-$gid"; then
    echo "FAIL: the build under test names group $gid otherwise (reference left)"; cat "$out/musl-$gid"; exit 1
  fi
done
for expected in "54000 biggroup" "54001 hugegroup" "54002 54002" "54003 54003"; do
  set -- $expected
  grep -q "^$d/g$1: .*, group \"$2\";" "$out/musl-$1" && grep -q "effective group \"$2\"$" "$out/musl-$1" ||
    { echo "FAIL: group $1 is not answered as \"$2\" by file and as the real group"; cat "$out/musl-$1"; exit 1; }
done
echo "groups of 3,000 and 50,000 members named, an empty name and one beyond the bound numbered, by both builds"
not_called=$(comm -23 <(echo "$exports") <(sed -n "s/^looked up: //p" "$out/musl" | tr " " "\n" | sort) | xargs)
[ -z "$not_called" ] || { echo "FAIL: the driver (tests/platforms/jvmFreeDriver/driver.c) does not call these exports: $not_called"; exit 1; }
# The charset cannot carry U+0100: a path made of it is another path, refused.
grep -qF "marked?, U+0100 in place of each ?: type 0, target null, free -1, group null, symlink to it -1" "$out/musl" ||
  { echo "FAIL: a path the charset cannot carry is not refused"; exit 1; }
grep -qF "marked?: type 1, target \"file\"" "$out/musl" || { echo "FAIL: a path holding ? is not examined"; exit 1; }
grep -q "^local refs left 0, JNI misuse 0$" "$out/musl" || { echo "FAIL: references left or JNI misused"; exit 1; }
cat "$out/musl"
echo "same answers from the reference and the build under test"
' bash "$@"
