#!/bin/bash
# Sourced by the tests that make load errors, after scriptCase.sh, with PAGE (the page) in
# the environment and platform (this platform's jar folder) set.
# quoted CASE OUT: the error in OUT is the one docs/troubleshooting.md quotes under
# "<!-- load error: CASE -->", with the scratch folder as /srv/app (the jar as
# /srv/app/nativeutils.jar), this platform's folder as
# linux-x86_64 and the private folder's name as the page writes it. QUOTES=DIR writes each
# error so (DIR/CASE.txt) for the page.
quoted() {
  local shown=$work/$1.shown
  sed -n '/^message: /,/^\(left in work directory\|work directory unreadable\): /p' "$2" |
    sed -e '/^\(left in work directory\|work directory unreadable\): /d' -e 's/^message: //' \
      -e "s|$JAR|/srv/app/nativeutils.jar|g" -e 's|(file:[^)]*/nativeutils\.jar)|(file:/srv/app/nativeutils.jar)|g' \
      -e "s|$work|/srv/app|g" -e "s|$platform/|linux-x86_64/|g" -e "s|platform $platform|platform linux-x86_64|g" \
      -e 's|nativeutils-[0-9]*-[0-9]*-[0-9a-f]*/|nativeutils-4321-56789-1b2c3d4e5f/|g' >"$shown"
  [ -z "${QUOTES:-}" ] || cp "$shown" "$QUOTES/$1.txt"
  awk -v name="$1" '$0 == "<!-- load error: " name " -->" { on = 1; next }
    on && /^```/ { if (inside) exit; inside = 1; next } inside { print }' "$PAGE" >"$work/$1.page"
  [ -s "$work/$1.page" ] || { fail "$1: docs/troubleshooting.md quotes no such error"; return; }
  cmp -s "$shown" "$work/$1.page" ||
    { fail "$1: docs/troubleshooting.md quotes another error than the loader gives:"; diff "$work/$1.page" "$shown"; }
}


# all_quoted: every error the page quotes was compared by quoted (call at the end, where every
# case ran).
all_quoted() {
  local name
  for name in $(sed -n 's/^<!-- load error: \([a-z0-9_]*\) -->$/\1/p' "$PAGE"); do
    [ -e "$work/$name.shown" ] || fail "docs/troubleshooting.md quotes an error no case here makes: $name"
  done
}
