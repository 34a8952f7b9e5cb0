#!/bin/bash
# The examiner as a user runs it, `java -jar nativeutils.jar [options] PATH...`:
#   examinerTest.sh JAVA JAR CASE
set -u
java=$1
jar=$2
case_name=$3
source "$(dirname "$0")/../support/shell/scriptCase.sh"
mkdir "$work/tmp"

# examine OUT ARGS...: runs the examiner; stdout in OUT, stderr in OUT.err;
# returns its exit status.
examine() {
  local out=$1
  shift
  checked_jvm "$out" "$out.err" -Djava.io.tmpdir="$work/tmp" -jar "$jar" "$@"
}
status_is() { # status_is WANT GOT WHAT
  [ "$2" -eq "$1" ] || fail "$3: exit status $2, want $1"
}
jq_true() { # jq_true FILE FILTER WHAT [jq args...]
  local file=$1 filter=$2 what=$3
  shift 3
  [ "$(jq "$@" "$filter" "$file")" = true ] || { fail "$what: $filter is not true in:"; cat "$file"; }
}

# Fixtures: every kind the examiner tells apart.
mkdir "$work/dir"
echo data >"$work/file"
ln -s "$work/dir" "$work/link"
ln -s ../file "$work/dir/relative"
ln -s "$work/nowhere" "$work/dangling"
# The dangling link in another group than the process's where one may give
# it one (root): its own group is shown, not its target's.
other_group=$(getent group 65534 | cut -d: -f1)
if [ -n "$other_group" ] && ! chgrp -h "$other_group" "$work/dangling" 2>/dev/null; then
  echo "note: not root: the dangling link keeps the process's group (only root gives it $other_group)"
  other_group=$(id -gn)
fi
administrator=no
[ "$(id -u)" -eq 0 ] && administrator=yes

case $case_name in
columns)
  saved=$(umask)
  umask 027
  examine "$work/out" / "$work/file" "$work/dir" "$work/link" "$work/dir/relative" \
    "$work/dangling" "$work/missing" "$work/file/" "$work/file/below" "$work/dangling/below"
  rc=$?
  umask "$saved"
  status_is 1 $rc "a path that cannot be examined"
  cat "$work/out"
  row() { awk -v p="$1" 'index($0, p "  ") == 1' "$work/out"; }
  header=$(head -1 "$work/out")
  [[ $header =~ ^PATH\ +KIND\ +FREE\ +FREE\ BYTES\ +GROUP\ +TARGET$ ]] || fail "header: $header"
  [[ $(row /) =~ ^/\ +mount\ point\  ]] || fail "/ is a mount point: $(row /)"
  [[ $(row "$work/file") =~ ^$work/file\ +neither\  ]] || fail "file: $(row "$work/file")"
  [[ $(row "$work/dir") =~ ^$work/dir\ +neither\  ]] || fail "dir: $(row "$work/dir")"
  [[ $(row "$work/link") =~ ^$work/link\ +symbolic\ link\ .*\ $(id -gn)\ +-\>\ $work/dir$ ]] ||
    fail "link and its target: $(row "$work/link")"
  [[ $(row "$work/dir/relative") =~ \ +-\>\ \.\./file$ ]] || fail "relative target: $(row "$work/dir/relative")"
  # A dangling link: no free space to show, not a failure value; its own group.
  [[ $(row "$work/dangling") =~ ^$work/dangling\ +symbolic\ link\ +-\ +-\ +${other_group:-root}\ +-\>\ $work/nowhere$ ]] ||
    fail "dangling link: $(row "$work/dangling")"
  [[ $(row "$work/missing") =~ ^$work/missing\ +cannot\ be\ examined:\ no\ such\ file\ or\ directory$ ]] ||
    fail "missing path: $(row "$work/missing")"
  [[ $(grep -F -- "$work/file/ " "$work/out") =~ cannot\ be\ examined:\ not\ a\ directory$ ]] ||
    fail "file with a trailing slash"
  # Below a file: not a directory, on every JDK (JDK 25's java.nio calls it no such file); below
  # a dangling link: no such file.
  [[ $(row "$work/file/below") =~ cannot\ be\ examined:\ not\ a\ directory$ ]] ||
    fail "path below a file: $(row "$work/file/below")"
  [[ $(row "$work/dangling/below") =~ cannot\ be\ examined:\ no\ such\ file\ or\ directory$ ]] ||
    fail "path below a dangling link: $(row "$work/dangling/below")"
  grep -qx "process: umask 0027, administrator $administrator, group $(id -gn)" "$work/out" ||
    fail "process line (umask 027 set by the caller, administrator $administrator, $(id -gn))"
  # Columns line up: each cell starts where its header does (FREE and FREE BYTES end there).
  kind_at=$(awk 'NR == 1 {print index($0, "KIND")}' "$work/out")
  bytes_end=$(awk 'NR == 1 {print index($0, "FREE BYTES") + 9}' "$work/out")
  grep -v 'cannot be examined\|^PATH\|^process\|^$' "$work/out" | while IFS= read -r line; do
    path=${line%%  *}
    rest=${line:$((kind_at - 1))}
    [[ $rest =~ ^(symbolic\ link|mount\ point|neither) ]] || echo "FAIL: KIND column misaligned: $line"
    [[ ${line:$((bytes_end - 1)):1} =~ [0-9-] && ${line:$bytes_end:1} == " " ]] ||
      echo "FAIL: FREE BYTES column misaligned: $line"
    # The human figure is the byte count in binary units, one decimal.
    read -r free unit bytes _ < <(echo "${line:$((kind_at - 1))}" | sed -E 's/^(symbolic link|mount point|neither) +//')
    if [ "$free" != - ]; then
      # One decimal; either rounding of a tie is right, anything further off is not.
      ok=$(awk -v b="$bytes" -v f="$free" -v u="$unit" 'BEGIN { split("B KiB MiB GiB TiB PiB EiB", n, " "); i = 1;
        while (b >= 1024 && i < 7) { b /= 1024; i++ }
        d = b - f; if (d < 0) d = -d; print (u == n[i] && d <= 0.0500001) ? "yes" : "no" }')
      [[ $free =~ ^[0-9]+(\.[0-9])?$ ]] || ok=no
      [ "$ok" = yes ] || echo "FAIL: $path: FREE '$free $unit' is not $bytes bytes in binary units"
    fi
  done >"$work/align"
  cat "$work/align"
  failures=$((failures + $(grep -c FAIL "$work/align")))
  ;;

json)
  examine "$work/out" --json / "$work/file" "$work/link" "$work/dangling" "$work/missing"
  status_is 1 $? "a path that cannot be examined"
  jq -e . "$work/out" >/dev/null || { fail "not JSON:"; cat "$work/out"; }
  jq_true "$work/out" '.paths | map(.path) == ["/", $w + "/file", $w + "/link", $w + "/dangling", $w + "/missing"]' \
    "paths in order" --arg w "$work"
  jq_true "$work/out" '.paths[0] | .examined and .kind == "mount_point" and .target == null and .freeBytes > 0' "/"
  jq_true "$work/out" '.paths[1] | .examined and .kind == "neither" and .group == $g and .freeBytes > 0' \
    "file" --arg g "$(stat -c %G "$work/file")"
  jq_true "$work/out" '.paths[2] | .kind == "symbolic_link" and .target == $t and .freeBytes > 0' \
    "link" --arg t "$work/dir"
  jq_true "$work/out" '.paths[3] | .kind == "symbolic_link" and .freeBytes == null and .group == $g
    and (has("freeBytesUnreadable") | not)' "dangling link" --arg g "$(stat -c %G "$work/dangling")"
  jq_true "$work/out" '.paths[4] | .examined == false and .error == "no such file or directory" and (has("kind") | not)' \
    "missing path"
  jq_true "$work/out" '.process | .umask == $u and .administrator == ($id == "0") and .group == $g' \
    "process" --arg u "$(umask)" --arg id "$(id -u)" --arg g "$(id -gn)"
  # Names that JSON must escape come back as they were.
  for name in 'quote"back\slash' $'tab\tnew\nline' 'non-ASCII é €' $'\x01control' '-dash'; do
    : >"$work/$name"
    examine "$work/out" --json -- "$work/$name"
    status_is 0 $? "$name"
    jq_true "$work/out" '.paths[0].path == $p and .paths[0].examined' "name $(printf %q "$name")" --arg p "$work/$name"
  done
  # Under a Latin-1 locale the JSON is still UTF-8: the name "caf\xe9" is the text
  # café, written as UTF-8, with its own bytes beside it. (From JDK 18 on Java hands
  # the library that text as UTF-8, other bytes: not examined, and the way out said.)
  mkdir "$work/locales"
  if ! localedef -i en_US -f ISO-8859-1 "$work/locales/en_US.ISO-8859-1" >"$work/localedef" 2>&1; then
    echo "note: no Latin-1 locale can be made here ($(head -1 "$work/localedef")): JSON under it is not checked"
  else
    : >"$work/caf"$'\xe9'
    LOCPATH=$work/locales LC_ALL=en_US.ISO-8859-1 examine "$work/out" --json "$work/caf"$'\xe9'
    cat "$work/out" "$work/out.err"
    jq_true "$work/out" '.paths[0] | .examined or (.error | endswith("run under a UTF-8 locale (for instance LANG=C.UTF-8)"))' \
      "Latin-1 locale: examined, or the way out"
    iconv -f UTF-8 -t UTF-8 "$work/out" >/dev/null 2>&1 || fail "Latin-1 locale: the JSON is not UTF-8"
    jq_true "$work/out" '.paths[0].path == $p' "Latin-1 locale: the text café" \
      --arg p "$(printf '%s' "$work/caf"$'\xe9' | iconv -f ISO-8859-1 -t UTF-8)"
    [ "$(jq -r '.paths[0].pathBase64' "$work/out" | base64 -d | od -An -tx1 | tr -d ' \n')" = \
      "$(printf '%s' "$work/caf"$'\xe9' | od -An -tx1 | tr -d ' \n')" ] || fail "Latin-1 locale: the bytes of caf\\xe9"
  fi
  ;;

mounts)
  mkdir "$work/mnt"
  ln -s "$work/mnt" "$work/mnt.link"
  # A 4 MiB tmpfs: its free bytes are known exactly; a link to it shows them too.
  "$private_tmpfs" "$work/mnt" size=4m \
    "$java" -Xcheck:jni -XX:-UsePerfData -Djava.io.tmpdir="$work/tmp" -jar "$jar" --json "$work/mnt" "$work/mnt.link" "$work/mnt/" \
    >"$work/out" 2>&1
  rc=$?
  [ $rc -eq 77 ] && skip "$(cat "$work/out")"
  status_is 0 $rc "tmpfs"
  grep -q WARNING "$work/out" && fail "warning: $(cat "$work/out")"
  jq_true "$work/out" '.paths[0] | .kind == "mount_point" and .freeBytes == 4194304' "tmpfs mount point"
  jq_true "$work/out" '.paths[1] | .kind == "symbolic_link" and .freeBytes == 4194304' "link to the tmpfs"
  jq_true "$work/out" '.paths[2] | .kind == "mount_point"' "mount point with a trailing slash"
  ;;

usage)
  examine "$work/out" --help
  status_is 0 $? "--help"
  grep -q '^usage: java -jar nativeutils.jar \[--json\] \[--\] PATH\.\.\.$' "$work/out" || fail "--help text: $(cat "$work/out")"
  examine "$work/out" "$work/file" "$work/dir"
  status_is 0 $? "every path examined"
  examine "$work/out"
  status_is 2 $? "no path"
  grep -q 'no PATH given' "$work/out.err" || fail "no path: $(cat "$work/out.err")"
  examine "$work/out" --bogus "$work/file"
  status_is 2 $? "unknown option"
  grep -q 'unknown option --bogus' "$work/out.err" || fail "unknown option: $(cat "$work/out.err")"
  [ -s "$work/out" ] && fail "a usage error printed answers: $(cat "$work/out")"
  # A library that cannot load: the error, and status 1.
  "$java" -Xcheck:jni -XX:-UsePerfData -Dnativeutils.library.path="$work/none.so" -jar "$jar" / >"$work/out" 2>"$work/out.err"
  status_is 1 $? "library missing"
  grep -q "^nativeutils: cannot load the native library" "$work/out.err" || fail "library missing: $(cat "$work/out.err")"
  ;;

names)
  # Names with control characters, or that are no text in the charset: one
  # line each, escaped, and examined where Java can hand the name on.
  : >"$work/new"$'\n'"line"
  : >"$work/tab"$'\t'"bell"$'\a'
  : >"$work/bad"$'\xff'"byte"
  : >"$work/caf"$'\xc3\xa9'
  ln -s "two"$'\n'"lines" "$work/odd-target"
  examine "$work/out" "$work/new"$'\n'"line" "$work/tab"$'\t'"bell"$'\a' "$work/bad"$'\xff'"byte" \
    "$work/caf"$'\xc3\xa9' "$work/odd-target"
  status_is 1 $? "a name that is not UTF-8"
  cat "$work/out"
  [ "$(grep -c "^$work/" "$work/out")" = 5 ] || fail "not one line a path"
  grep -Eq "^$work/new\\\\nline +neither " "$work/out" || fail "newline shown as \\n and examined"
  grep -Eq "^$work/tab\\\\tbell\\\\x07 +neither " "$work/out" || fail "tab and bell escaped and examined"
  grep -Eq "^$work/caf"$'\xc3\xa9'" +neither " "$work/out" || fail "UTF-8 shown as it is and examined"
  grep -Eq "^$work/bad\\\\xffbyte +cannot be examined: its name is not valid UTF-8" "$work/out" ||
    fail "a byte that is not UTF-8: escaped, and said why it is not examined"
  grep -Eq "^$work/odd-target +symbolic link .* -> two\\\\nlines$" "$work/out" || fail "a target with a newline escaped"
  # Under a locale that is not UTF-8: how to run it instead, no exception text.
  LC_ALL=C LANG=C examine "$work/out" "$work/caf"$'\xc3\xa9' "$work/file"
  status_is 1 $? "LANG=C with a non-ASCII name"
  cat "$work/out" "$work/out.err"
  grep -Eq "^$work/caf\\\\xc3\\\\xa9 +cannot be examined: its name is not in .*, the charset of this locale; run under a UTF-8 locale \(for instance LANG=C.UTF-8\)$" \
    "$work/out" || fail "LANG=C: the way out"
  grep -Eq "^$work/file +neither " "$work/out" || fail "LANG=C: an ASCII name is examined"
  if grep -qi "exception\|malformed" "$work/out" "$work/out.err"; then fail "LANG=C: exception text shown"; fi
  # Characters outside the BMP, in a name and a link target, as themselves
  # under a UTF-8 locale; the empty path apart from a file named "".
  : >"$work/"$'\xf0\x9f\x98\x80'"emoji"
  ln -s $'\xf0\x9f\x98\x80'"emoji" "$work/emoji-link"
  : >"$work/\"\""
  examine "$work/out" "$work/"$'\xf0\x9f\x98\x80'"emoji" "$work/emoji-link" "$work/\"\"" ''
  status_is 1 $? "the empty path"
  cat "$work/out"
  grep -Eq "^$work/"$'\xf0\x9f\x98\x80'"emoji +neither " "$work/out" || fail "a name outside the BMP shown as itself"
  grep -Eq "^$work/emoji-link +symbolic link .* -> "$'\xf0\x9f\x98\x80'"emoji$" "$work/out" ||
    fail "a target outside the BMP shown as itself"
  grep -Eq "^$work/"'\\"\\" +neither ' "$work/out" || fail 'a file named "" shown as \"\"'
  grep -Eq '^"" +cannot be examined: empty path$' "$work/out" || fail 'the empty path shown as ""'
  ;;

bytes)
  # Bytes that are not UTF-8 in link targets, and in a path: escaped in the
  # columns as in paths; in JSON, base64 that gives the bytes back.
  ln -s $'tar\xfeget' "$work/odd"
  ln -s $'/abs//x\xfe/y/' "$work/slashes"
  : >"$work/bad"$'\xff'"byte"
  examine "$work/out" "$work/odd" "$work/slashes" "$work/link"
  status_is 0 $? "links with targets that are not UTF-8"
  cat "$work/out"
  grep -Eq "^$work/odd +symbolic link .* -> tar\\\\xfeget$" "$work/out" || fail "a target byte that is not UTF-8, escaped"
  grep -Eq "^$work/slashes +symbolic link .* -> /abs//x\\\\xfe/y/$" "$work/out" || fail "the slashes of a target kept with its bytes"
  examine "$work/out" --json "$work/odd" "$work/slashes" "$work/link" "$work/bad"$'\xff'"byte"
  status_is 1 $? "a path that is not UTF-8"
  cat "$work/out"
  bytes_of() { jq -r "$1" "$work/out" | base64 -d | od -An -tx1 | tr -d ' \n'; }
  hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
  [ "$(bytes_of '.paths[0].targetBase64')" = "$(hex $'tar\xfeget')" ] || fail "targetBase64 of tar\\xfeget"
  [ "$(bytes_of '.paths[1].targetBase64')" = "$(hex $'/abs//x\xfe/y/')" ] || fail "targetBase64 of /abs//x\\xfe/y/"
  [ "$(bytes_of '.paths[3].pathBase64')" = "$(hex "$work/bad"$'\xff'"byte")" ] || fail "pathBase64 of a path that is not UTF-8"
  jq_true "$work/out" '.paths[2] | .target == $t and (has("targetBase64") or has("pathBase64") or has("targetUnreadable") | not)' \
    "a UTF-8 target has no bytes beside it" --arg t "$work/dir"
  # Under a locale that is not UTF-8, a UTF-8 target is no text JSON can give
  # back as UTF-8 either: escaped, never '?', and its bytes beside it.
  ln -s $'caf\xc3\xa9' "$work/cafe"
  LC_ALL=C LANG=C examine "$work/out" --json "$work/cafe"
  status_is 0 $? "LANG=C, a UTF-8 target"
  cat "$work/out"
  grep -q '?' "$work/out" && fail "LANG=C: a character written as '?'"
  # (From JDK 18 on the text is UTF-8 whatever the locale, and is the bytes.)
  [ "$(bytes_of '.paths[0] | if has("targetBase64") then .targetBase64 else (.target | @base64) end')" = \
    "$(hex $'caf\xc3\xa9')" ] || fail "LANG=C: caf\\xc3\\xa9 does not come back from the JSON"
  # A target that cannot be read (another process's descriptors, seen from a
  # user namespace) is not "no target". As root only: in a user namespace of
  # another user, root's folders appear owned by uid 65534, and the loader
  # rightly refuses its work folder there.
  if [ "$(id -u)" -ne 0 ]; then
    echo "note: not root: the unreadable target is checked as root (a user namespace of another user shows root's folders as uid 65534's)"
  else
    sleep 30 &
    sleeper=$!
    unshare -U -r "$java" -Xcheck:jni -XX:-UsePerfData -Djava.io.tmpdir="$work/tmp" -jar "$jar" --json \
      "/proc/$sleeper/fd/0" "$work/file" >"$work/out" 2>&1
    rc=$?
    kill $sleeper
    if [ $rc -ne 0 ] && grep -q "^unshare:" "$work/out"; then
      echo "note: no user namespace here ($(cat "$work/out")): the unreadable target is not checked"
    else
      cat "$work/out"
      jq_true "$work/out" '.paths[0] | .kind == "symbolic_link" and .target == null and .targetUnreadable' "unreadable target"
      jq_true "$work/out" '.paths[1] | .target == null and (has("targetUnreadable") | not)' "no target"
    fi
  fi
  # A very long path does not widen the other rows.
  long=$work$(printf '/.%.0s' $(seq 2500))/file
  examine "$work/out" "$long" "$work/file"
  cat "$work/out" | cut -c1-200
  width=$(grep "^$work/file " "$work/out" | awk '{ print length($0) }')
  [ -n "$width" ] && [ "$width" -lt 300 ] || fail "a path of ${#long} bytes widens the other rows to ${width:-?}"
  ;;

output)
  # Answers that cannot be written are an error, said on standard error.
  for i in $(seq 500); do echo "$work/file"; done >"$work/many"
  mapfile -t many <"$work/many"
  mkdir "$work/small"
  jvm=("$java" -Xcheck:jni -XX:-UsePerfData -Djava.io.tmpdir="$work/tmp" -jar "$jar")
  while read -r redirect what; do
    case $redirect in
    full) "${jvm[@]}" --json / >/dev/full ;;
    closed) "${jvm[@]}" --json / >&- ;;
    tmpfs)
      "$private_tmpfs" "$work/small" size=8k sh -c 'out=$1; shift; exec "$@" >"$out/answers.json"' - "$work/small" \
        "${jvm[@]}" --json "${many[@]}"
      ;;
    help) "${jvm[@]}" --help >/dev/full ;;
    esac 2>"$work/out.err" </dev/null
    rc=$?
    if [ "$redirect" = tmpfs ] && [ $rc -eq 77 ] && ! grep -q '^nativeutils' "$work/out.err"; then
      echo "note: $(cat "$work/out.err"): $what is not checked"
      continue
    fi
    status_is 1 $rc "$what"
    grep -Eq "^nativeutils: cannot write the answers: .+" "$work/out.err" || fail "$what: no message: $(cat "$work/out.err")"
    grep -q WARNING "$work/out.err" && fail "$what: warning: $(cat "$work/out.err")"
    echo "$what: $(cat "$work/out.err")"
  done <<'TABLE'
full    /dev/full
closed  a closed output
tmpfs   a full 8 KiB tmpfs
help    --help to /dev/full
TABLE
  ;;

changed)
  # Each answer looks the path up again: a fact that cannot be read is never a
  # silent null. strace makes the system call fail for sure, on that path alone.
  command -v strace >/dev/null || skip "no strace"
  strace -f -qq -o /dev/null true 2>"$work/strace" || skip "strace cannot trace here: $(cat "$work/strace")"
  while read -r what inject want; do
    strace -f -qq -o /dev/null -e trace="${inject%%:*}" -e inject="$inject" -P "$work/file" \
      "$java" -Xcheck:jni -XX:-UsePerfData -Djava.io.tmpdir="$work/tmp" -jar "$jar" --json "$work/file" / \
      >"$work/out" 2>"$work/out.err"
    rc=$?
    cat "$work/out" "$work/out.err"
    grep -q WARNING "$work/out.err" && fail "$what: warning"
    jq_true "$work/out" ".paths[0] | $want" "$what"
    jq_true "$work/out" '.paths[1] | .examined and .freeBytes > 0 and .group != null' "$what: another path is untouched"
    status_is "$(jq '.paths[0].examined | if . then 0 else 1 end' "$work/out")" $rc "$what"
  done <<'TABLE'
free-space-unreadable  statfs:error=EIO                .examined and .freeBytes == null and .freeBytesUnreadable and .group != null
gone-after-first-look  %%stat:error=ENOENT:when=2+     .examined == false and .error == "it changed while it was examined"
TABLE
  ;;

not_root)
  command -v setpriv >/dev/null || skip "no setpriv"
  chmod 1777 "$work/tmp"
  chmod 755 "$work"
  setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null || skip "setpriv cannot run it as uid 65534 here: root may"
  cp "$jar" "$work/nativeutils.jar" && chmod 644 "$work/nativeutils.jar"
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$java" -Xcheck:jni -XX:-UsePerfData -Djava.io.tmpdir="$work/tmp" -jar "$work/nativeutils.jar" / >"$work/out" 2>&1
  status_is 0 $? "as uid 65534"
  grep -q WARNING "$work/out" && fail "warning: $(cat "$work/out")"
  grep -qx "process: umask $(umask), administrator no, group $(getent group 65534 | cut -d: -f1)" "$work/out" ||
    fail "process line as uid 65534: $(cat "$work/out")"
  ;;

*)
  unknown_case
  ;;
esac
finish_case
