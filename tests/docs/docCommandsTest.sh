#!/bin/bash
# Every command the pages show a user is in a console block that a test
# runs (pages.sh says how a page marks one), and every file a page gives is
# used. Fails naming each command shown otherwise:
#   docCommandsTest.sh SOURCE_DIR REGISTERED
# REGISTERED: the names of the blocks the build made tests of, one a line.
set -u
source_dir=$1
registered=$2
java=java
case_name="every command the pages show is run by a test"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pages.sh"
cd "$source_dir" || exit 1

# The commands of every console block, and the blocks' names.
: >"$work/commands"
: >"$work/names"
while read -r page; do
  doc_tests "$page" | while read -r name _; do
    echo "$name" >>"$work/names"
    doc_block "$page" "$name" | sed -n 's/^\$ //p' >>"$work/commands" ||
      echo "FAIL: $page: \"<!-- test: $name -->\" is not followed by a console block"
  done
done < <(doc_pages .)

# Words that start a command in a line of text: what a user would type.
command_start='(scripts/[a-z]|\./|cmake |ctest|mvn |gradle |jar |jlink |bash |cc |pkg-config |git |sudo |apt-get |ln |ls )'

while read -r page; do
  awk -v page="$page" -v start="^$command_start" -v markup="$work/markup.$(basename "$page")" '
    function complain(what) { printf "FAIL: %s:%d: %s\n", page, NR, what }
    /^```/ && !fenced {
      fenced = 1
      if ($0 == "```console" && previous ~ /^<!-- test: [a-z0-9_]+( [a-z0-9 ]+)? -->$/) next
      if ($0 != "```" && $0 != "```console" && previous ~ /^<!-- file: [^ ]+ -->$/) next
      if ($0 == "```text" && previous ~ /^<!-- load error: [a-z0-9_]+ -->$/) next
      complain("a block that no test runs or uses (mark it, see tests/docs/pages.sh): " $0)
      next
    }
    /^```$/ && fenced { fenced = 0; next }
    fenced { previous = $0; next }
    /^    / && previous == "" { complain("an indented block shows text that no test runs: " $0) }
    { previous = $0 }
    {
      line = $0
      while (match(line, /`[^`]+`/)) {
        span = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
        if (span ~ start) print page ":" NR "\t" span
        else if (span ~ /^<[a-zA-Z][^>]*>.*<\/[a-zA-Z]+>$/) print page ":" NR "\t" span > markup
      }
    }' "$page"
done < <(doc_pages .) >"$work/spans"
grep '^FAIL:' "$work/spans" && failures=$((failures + 1))

# Markup named in the text, a whole element a user would paste
# (`<excludes><exclude>...</exclude></excludes>`), stands as written in a
# file a page gives, which a test builds (the space between tags aside).
between_tags() { tr '\n' ' ' | sed 's/>[[:space:]]*</></g'; }
while read -r page; do
  doc_files "$page" | while read -r _ path; do doc_file "$page" "$path"; done
done < <(doc_pages .) | between_tags >"$work/given"
cat "$work"/markup.* 2>/dev/null | while IFS=$'\t' read -r where span; do
  grep -qF -- "$(printf '%s' "$span" | between_tags)" "$work/given" ||
    echo "FAIL: $where: \"$span\" is shown to be pasted, and no file a page gives holds it"
done | tee "$work/unpasted"
[ -s "$work/unpasted" ] && failures=$((failures + 1))

# A command named in the text is one that a block runs, or the start of one.
grep -v '^FAIL:' "$work/spans" | while IFS=$'\t' read -r where span; do
  if ! awk -v span="$span" 'index($0 " ", span " ") == 1 { found = 1 } END { exit !found }' "$work/commands"; then
    echo "FAIL: $where: \"$span\" is shown, and no block runs it"
  fi
done | tee "$work/unrun"
[ -s "$work/unrun" ] && failures=$((failures + 1))

# Each block's name once, and each a test of the build.
dups=$(sort "$work/names" | uniq -d)
[ -z "$dups" ] || fail "block names used twice: $dups"
sort -u "$work/names" >"$work/names.sorted"
sort -u "$registered" >"$work/registered.sorted"
diff "$work/names.sorted" "$work/registered.sorted" >/dev/null ||
  fail "the blocks and the tests the build made of them differ (configure again): $(diff "$work/names.sorted" "$work/registered.sorted" | grep '^[<>]' | tr '\n' ' ')"

# Each file a page gives: named once on that page, and used by a block or
# by a test here.
while read -r page; do doc_files "$page" | sed "s|^|$page |"; done < <(doc_pages .) >"$work/files"
dups=$(awk '{ print $1, $3 }' "$work/files" | sort | uniq -d)
[ -z "$dups" ] || fail "files given twice on one page: $dups"
while read -r page line path; do
  # (or its folder, named in a command: cmake -S app)
  folder=$(dirname "$path")
  grep -qF -- "$path" "$work/commands" || grep -rqF -- "$path" "$here"/*.sh "$here"/after ||
    { [ "$folder" != . ] && grep -qE -- "(^| )$folder( |$)" "$work/commands"; } ||
    fail "$page:$line: the file $path is given and no test uses it"
done <"$work/files"
finish_case
