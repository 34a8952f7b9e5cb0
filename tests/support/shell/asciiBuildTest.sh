#!/bin/bash
# What asciiBuild.sh gives the cases whose JVM runs under a charset that
# cannot name every byte, or a shell's words that cannot hold a space, on a
# build folder of its own under "with space/café": the command sees it at
# a plain ASCII path (its arguments, the environment and the
# working directory rewritten), the same files there, writes that land in
# the folder itself, and nothing else changed on disk; from an ASCII folder
# the command runs as given.
set -u
case_name="asciiBuild.sh shows a build folder at an ASCII path"
source "$(dirname "$0")/scriptCase.sh"
helper=$(dirname "$0")/asciiBuild.sh
build="$work/with space/$(printf 'caf\303\251')/build"
mkdir -p "$build/tests/tmp"
echo made >"$build/file"
cd "$build/tests" || exit 1
# The command prints its working directory, its argument, TMPDIR, the
# argument's content, and writes a file through the ASCII path.
report() {
  TMPDIR=$build/tests/tmp "$helper" "$build" sh -c \
    'pwd; echo "$1"; echo "$TMPDIR"; cat "$1"; echo written >"$TMPDIR/out"' sh "$build/file"
}
out=$(report)
rc=$?
[ $rc -eq 77 ] && skip "$(echo "$out" | sed -n 's/^SKIP: //p')"
[ $rc -eq 0 ] || fail "exit status $rc: $out"
mapfile -t seen <<<"$out"
seen_build=${seen[0]%/tests}
printf '%s' "${seen[@]}" | LC_ALL=C grep -q '[^!-~]' && fail "a path still holds a space or bytes outside ASCII: ${seen[*]}"
[ "${seen[1]}" = "$seen_build/file" ] || fail "the argument is ${seen[1]}, not under $seen_build"
[ "${seen[2]}" = "$seen_build/tests/tmp" ] || fail "TMPDIR is ${seen[2]}, not under $seen_build"
[ "${seen[3]}" = made ] || fail "the file read there holds ${seen[3]:-nothing}"
[ "$(cat "$build/tests/tmp/out" 2>/dev/null)" = written ] || fail "what was written there is not in the build folder"
[ -e "$seen_build" ] && fail "$seen_build is seen outside the command's namespace"
# An ASCII folder: the command as given.
got=$("$helper" /proc sh -c 'echo "$1 $PWD"' sh /proc/self)
[ "$got" = "/proc/self $PWD" ] || fail "from an ASCII folder: $got"
finish_case
