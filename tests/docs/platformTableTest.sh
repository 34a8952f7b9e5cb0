#!/bin/bash
# The README's table of platforms against cmake/platforms.txt: each folder
# of the list stands in one row, under its C library and, for glibc, the
# oldest release it needs; the table names no other:
#   platformTableTest.sh README PLATFORMS
set -u
readme=$1
platforms=$2

# From the list: "folder libc floor" ("-" for musl's floor), one a line.
declared=$(awk '/^[^#]/ && NF { print $1, $3, ($3 == "glibc" ? $6 : "-") }' "$platforms" | sort)
[ -n "$declared" ] || { echo "FAIL: no platforms in $platforms"; exit 1; }

# From the README's rows "| glibc 2.17 or later | `x86_64`, `arm` (hard float) |"
# and "| musl | `musl-x86_64` |": each code span is a folder without "linux-".
listed=$(sed -n 's/^| \(glibc \([0-9.]*\) or later\|musl\) | \(.*\) |$/\1|\2|\3/p' "$readme" |
  while IFS='|' read -r libc floor names; do
    libc=${libc%% *}
    grep -o '`[^`]*`' <<<"$names" | tr -d '`' | while read -r name; do
      echo "linux-$name $libc ${floor:--}"
    done
  done | sort)
[ -n "$listed" ] || { echo "FAIL: no table of platforms in $readme (rows | glibc 2.17 or later | \`x86_64\` |)"; exit 1; }

status=0
missing=$(comm -23 <(echo "$declared") <(echo "$listed") | xargs -d '\n' | sed 's/ linux-/, linux-/g')
extra=$(comm -13 <(echo "$declared") <(echo "$listed") | xargs -d '\n' | sed 's/ linux-/, linux-/g')
[ -z "$missing" ] || { echo "FAIL: $readme's table of platforms lacks, or gives another C library or floor than $platforms for: $missing"; status=1; }
[ -z "$extra" ] || { echo "FAIL: $readme's table of platforms says what $platforms does not: $extra"; status=1; }
[ $status -ne 0 ] || echo "$readme's table of platforms gives the $(wc -l <<<"$declared") platforms of $platforms, each with its C library and floor"
exit $status
