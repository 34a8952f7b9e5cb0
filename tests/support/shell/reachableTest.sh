#!/bin/bash
# What reachable.sh gives the cases that run as another user:
#   reachableTest.sh folders
#     on a fixture of closed folders: uid 65534 reaches the folder below
#     them, the others see the same files at the same paths, and nothing on
#     disk changes;
#   reachableTest.sh closed_build BUILD TMPDIR COMMAND...
#     a test's COMMAND as registered (it starts processes as uid 65534, and
#     with reachable.sh TMPDIR first) with BUILD closed to others, as in a
#     clone inside a 0700 folder: it must pass.
set -u
case_name=$1
shift
source "$(dirname "$0")/scriptCase.sh"
support=$(dirname "$0")
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
[ "$(id -u)" = 0 ] || skip "changing to uid 65534 needs root"
as_nobody true 2>/dev/null || skip "setpriv cannot change to uid 65534 here"

case $case_name in
folders)
  # work (0700, as mktemp made it) / closed (0700): a folder with a space
  # in its name, closed too, holding the open folder; entries of every kind
  # beside it.
  closed=$work/closed
  inner="$closed/in ner"
  open=$inner/open
  mkdir -p "$open"
  chmod 700 "$closed" "$inner"
  chmod 1777 "$open"
  echo reached >"$open/file"
  chmod 644 "$open/file"
  echo beside >"$closed/sibling"
  echo hidden >"$closed/.hidden"
  : >"$closed/new"$'\n'"line"
  mkfifo "$closed/fifo"
  ln -s "in ner" "$closed/link"
  ln -s nowhere "$closed/dangling"
  # Every entry of the fixture but what the open folder holds.
  listing() { find "$work" -path "$open" -prune -o -printf '%p %M %U %G %T@ %l\n' | sort; }
  before=$(listing)
  as_nobody cat "$open/file" >/dev/null 2>&1 && fail "the fixture is not closed: uid 65534 reads $open/file"

  # A folder nothing hides: the command runs as it is, in this namespace.
  [ "$("$support/reachable.sh" / readlink /proc/self/ns/mnt)" = "$(readlink /proc/self/ns/mnt)" ] ||
    fail "reachable.sh / made a namespace"

  out=$("$support/reachable.sh" "$open" bash -c '
    closed=$1 open=$2 odd=$3
    as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    as_nobody cat "$open/file"
    as_nobody ls "$closed" >/dev/null 2>&1 && echo "uid 65534 lists $closed"
    as_nobody sh -c "echo written >\"\$1/by-nobody\"" sh "$open"
    cat "$closed/sibling" "$closed/.hidden" "$closed/link/open/file"
    readlink "$closed/link" "$closed/dangling"
    [ -e "$odd" ] && echo "odd name kept"
    [ -p "$closed/fifo" ] && echo "fifo kept"
    stat -c %a "$closed" "$closed/in ner"
  ' sh "$closed" "$open" "$closed/new"$'\n'"line" 2>&1)
  want=$(printf '%s\n' reached beside hidden reached "in ner" nowhere "odd name kept" "fifo kept" 711 711)
  [ "$out" = "$want" ] || fail "inside reachable.sh, got:"$'\n'"$out"$'\n'"want:"$'\n'"$want"

  # On disk: the modes and entries as they were, what was written inside
  # the open folder there, and no cover left in this namespace.
  [ "$(cat "$open/by-nobody" 2>&1)" = written ] || fail "what uid 65534 wrote is not in the folder on disk"
  rm -f "$open/by-nobody"
  [ "$(listing)" = "$before" ] || fail "the fixture changed on disk:"$'\n'"$before"$'\n'"now:"$'\n'"$(listing)"
  grep -q nativeutils-cover /proc/self/mountinfo && fail "a cover is left in the test's namespace"
  ;;

closed_build)
  build=$1
  tmpdir=$2
  shift 2
  "$support/coverFolders.sh" go-rwx "$build" -- setpriv --reuid=65534 --regid=65534 --clear-groups \
    test -x "$tmpdir" 2>"$work/cover.err"
  case $? in
  77) skip "$(cat "$work/cover.err")" ;;
  0) fail "with $build closed, uid 65534 still reaches $tmpdir" ;;
  esac
  "$support/coverFolders.sh" go-rwx "$build" -- "$@"
  rc=$?
  [ $rc -eq 77 ] && skip "the case skipped"
  [ $rc -eq 0 ] || fail "with $build closed to others: exit status $rc"
  ;;

*)
  unknown_case
  ;;
esac
finish_case
