#!/bin/bash
# The jar users get: Java 8 class files, the module descriptor a Java 9
# class file at the root (no multi-release layer, which costs a JDK 25
# start its lambda machinery) exporting the API alone, the Maven metadata
# where Maven puts it; the javadoc of the exported package alone.
#   jarLayoutTest.sh JAR JAR_TOOL JAVADOC_JAR
set -u
jar_file=$1
jar_tool=$2
javadoc_jar=$3
case_name="jar layout"
java=java
source "$(dirname "$0")/../support/shell/scriptCase.sh"
unzip -q -d "$work/jar" "$jar_file" || { fail "cannot unpack $jar_file"; finish_case; }
major() { echo $(( $(od -An -j7 -N1 -tu1 "$1") )); }
while IFS= read -r -d '' class; do
  case ${class#"$work/jar/"} in
  module-info.class) [ "$(major "$class")" = 53 ] || fail "module-info is not a Java 9 class file" ;;
  META-INF/*) fail "a class in META-INF: ${class#"$work/jar/"}" ;;
  *) [ "$(major "$class")" = 52 ] || fail "${class#"$work/jar/"}: class file version $(major "$class"), not 52 (Java 8)" ;;
  esac
done < <(find "$work/jar" -name '*.class' -print0)
[ -f "$work/jar/module-info.class" ] || fail "no module descriptor at the root"
[ -e "$work/jar/META-INF/versions" ] && fail "a multi-release layer: $(find "$work/jar/META-INF/versions")"
grep -q '^Multi-Release:' "$work/jar/META-INF/MANIFEST.MF" && fail "the manifest names a multi-release jar"
"$jar_tool" --describe-module --file "$jar_file" >"$work/module" 2>&1
grep -q '^com.qel.yoz.common.core.utils@1.0.0 ' "$work/module" || fail "module name and version: $(cat "$work/module")"
grep -qx 'exports com.qel.yoz.common.core.utils' "$work/module" || fail "exports: $(cat "$work/module")"
[ "$(grep -c '^exports ' "$work/module")" = 1 ] || fail "the module exports more than the API: $(cat "$work/module")"
grep -qx 'contains com.qel.yoz.common.core.utils.examiner' "$work/module" ||
  fail "the examiner is not a package the module keeps to itself: $(cat "$work/module")"
# The exported package offers NativeUtils and its nested types; the rest of it is package-private.
api="$work/jar/com/qel/yoz/common/core/utils"
others=()
for class in "$api"/*.class; do
  name=$(basename "$class" .class)
  [[ $name = NativeUtils || $name = NativeUtils\$* ]] || others+=("com.qel.yoz.common.core.utils.$name")
done
[ ${#others[@]} -gt 0 ] || fail "no loader classes beside NativeUtils in $api"
"$(dirname "$jar_tool")/javap" -cp "$jar_file" "${others[@]}" >"$work/javap" 2>&1 || fail "javap: $(cat "$work/javap")"
grep -E '^(public|protected) .*(class|interface|enum) ' "$work/javap" &&
  fail "a public type beside NativeUtils in the exported package"
grep -q '^Main-Class: com.qel.yoz.common.core.utils.examiner.PathExaminer' "$work/jar/META-INF/MANIFEST.MF" ||
  fail "the manifest's Main-Class is not the examiner"
for file in pom.xml pom.properties; do
  [ -f "$work/jar/META-INF/maven/com.qel.yoz/nativeutils/$file" ] || fail "no META-INF/maven/com.qel.yoz/nativeutils/$file"
done
grep -qx 'version=1.0.0' "$work/jar/META-INF/maven/com.qel.yoz/nativeutils/pom.properties" || fail "pom.properties version"
documented=$(unzip -p "$javadoc_jar" element-list 2>&1)
[ "$documented" = com.qel.yoz.common.core.utils ] || fail "the javadoc documents more or less than the API: $documented"
finish_case
