#!/bin/bash
# The README's table of methods against the class: each native method that
# NativeUtils declares (as the JNI header javac generates lists them) has
# its row, with its return and parameter types, and the table names no
# other:
#   methodTableTest.sh README JNI_HEADER
set -u
readme=$1
jni_header=$2

# A JNI descriptor as the Java types the table writes: "(Ljava/lang/String;)I" -> "(String) int".
java_types() {
  sed -e 's/Ljava\/lang\/String;/String,/g' -e 's/Z/boolean,/g' -e 's/I/int,/g' -e 's/J/long,/g' \
    -e 's/,)/)/' -e 's/)\(.*\),$/) \1/'
}

# From the header: "name(types) answer", one a line.
declared=$(awk '/^ \* Method:/ { name = $3 } /^ \* Signature:/ { print name " " $3 }' "$jni_header" |
  while read -r name descriptor; do
    echo "$name$(java_types <<<"$descriptor")"
  done | sort)
[ -n "$declared" ] || { echo "FAIL: no native methods in $jni_header"; exit 1; }

# From the README: the code spans in the first column of its tables that
# read as a method, "answer name(Type name, ...)".
listed=$(grep '^| `' "$readme" | cut -d'|' -f2 | grep -o '`[^`]*`' | tr -d '`' |
  sed -n 's/^ *\([A-Za-z]*\) \([A-Za-z0-9_]*\)(\(.*\)) *$/\2(\3) \1/p' |
  sed -e 's/\([A-Za-z]*\) [A-Za-z0-9_]*\([,)]\)/\1\2/g' -e 's/, */,/g' | sort -u)
[ -n "$listed" ] || { echo "FAIL: no table of methods in $readme (rows starting | \`int name(String path)\` |)"; exit 1; }

signature() { sed 's/^\([^(]*\)(\([^)]*\)) \(.*\)$/`\3 \1(\2)`/'; }
missing=$(comm -23 <(echo "$declared") <(echo "$listed") | signature | xargs -d '\n' | sed 's/` `/`, `/g')
extra=$(comm -13 <(echo "$declared") <(echo "$listed") | signature | xargs -d '\n' | sed 's/` `/`, `/g')
status=0
[ -z "$missing" ] || { echo "FAIL: $readme's table of methods has no row for $missing (NativeUtils declares it)"; status=1; }
[ -z "$extra" ] || { echo "FAIL: $readme's table of methods lists $extra, which NativeUtils does not declare"; status=1; }
[ $status -ne 0 ] || echo "$readme's table of methods lists the $(wc -l <<<"$declared") native methods of NativeUtils"
exit $status
