#!/bin/bash
# One jar, two JVMs: the jar's entry point examines the same fixture on the
# host's JVM and on another processor's, each loading the library the jar
# carries for it, and both must print the same answers:
#   sameAnswers.sh HOST_JAVA OTHER_JAVA JAR
# The fixture lies on a tmpfs of a private mount namespace, so that its free
# space holds still. Exit 0 same, 1 different, 77 skipped (reason printed).
set -u
host_java=$1
other_java=$2
jar=$3

if ! unshare -m --propagation private true 2>/dev/null; then
  echo "SKIP: no private mount namespace here: root may make one"
  exit 77
fi
fixture=$(dirname "$0")/fixtureTree.sh
export fixture
exec unshare -m --propagation private bash -euc '
host_java=$1 other_java=$2 jar=$3
d=$(mktemp -d)
out=$(mktemp -d)
trap "umount -R \"\$d\" 2>/dev/null; rmdir \"\$d\"; rm -rf \"\$out\"" EXIT
mapfile -t paths < <("$fixture" "$d")
[ "${#paths[@]}" -gt 0 ] || { echo "FAIL: no fixture"; exit 1; }
status=0
"$host_java" -XX:-UsePerfData -jar "$jar" --json "${paths[@]}" >"$out/host.json" 2>&1 || status=$?
"$other_java" -XX:-UsePerfData -jar "$jar" --json "${paths[@]}" >"$out/other.json" 2>&1 || status=$?
# Some paths cannot be examined by design: exit status 1 on both.
if ! diff "$out/host.json" "$out/other.json"; then
  echo "FAIL: the answers differ (host left, other right)"
  exit 1
fi
grep -q "\"kind\":\"symbolic_link\"" "$out/host.json" || { echo "FAIL: no answers:"; cat "$out/host.json"; exit 1; }
cat "$out/other.json"
echo "same answers from both JVMs"
' bash "$host_java" "$other_java" "$jar"
