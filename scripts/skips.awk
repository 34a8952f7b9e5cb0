# Reads the JUnit file of a ctest run (ctest --output-junit FILE) and prints
# each test that did not run, with the reason it printed: its "SKIP:" line,
# or the line GoogleTest prints under "Skipped", else ctest's own word.
#   awk -f scripts/skips.awk FILE
function unescape(text) {
  gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
  gsub(/&apos;/, "'", text); gsub(/&amp;/, "\\&", text)
  return text
}
function attribute(line, key,    rest) {
  rest = line
  if (!sub(".*[ \t]" key "=\"", "", rest)) return ""
  sub(/".*/, "", rest)
  return unescape(rest)
}
/<testcase / { name = attribute($0, "name"); skipped = 0; reason = ""; after_skipped = 0 }
/<skipped/ { skipped = 1; said = attribute($0, "message") }
{
  line = $0
  sub(/.*<system-out>/, "", line)
  if (reason == "" && line ~ /^SKIP: /) reason = substr(line, 7)
  else if (reason == "" && after_skipped && line !~ /^\[/) reason = line
  after_skipped = line ~ /: Skipped$/
}
/<\/testcase>/ && skipped {
  count++
  lines[count] = "  " name ": " unescape(reason != "" ? reason : said)
}
END {
  if (count == 0) exit
  print ""
  print "Skipped (" count "), each with why; ctest --test-dir BUILD -R NAME -V shows all it printed:"
  for (i = 1; i <= count; i++) print lines[i]
}
