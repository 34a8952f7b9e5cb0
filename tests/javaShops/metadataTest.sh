#!/bin/bash
# What the tools of a Java shop read from the jar and the pom: the module's
# version, the licence (in the jar and in the pom), and a published pom that
# holds what a consumer's build reads and nothing of this project's build.
#   metadataTest.sh JAVA LICENSE
# with JAR and POM (the published pom) in the environment.
set -u
java=$1
license=$2
case_name="jar and pom metadata"
source "$(dirname "$0")/../support/shell/scriptCase.sh"
unzip -q -d "$work/jar" "$JAR" || { fail "cannot unpack $JAR"; finish_case; }

"$java" -XX:-UsePerfData --module-path "$JAR" --list-modules >"$work/modules" 2>&1
# The module's location is a URI: a space in the path as %20.
grep -qxF "com.qel.yoz.common.core.utils@1.0.0 file://$(file_url "$JAR")" "$work/modules" ||
  fail "the module path does not show the version: $(cat "$work/modules")"

grep -qx "SPDX-License-Identifier: Apache-2.0" "$license" || fail "LICENSE does not name Apache-2.0 by SPDX identifier"
grep -qF "https://www.apache.org/licenses/LICENSE-2.0" "$license" || fail "LICENSE does not say where the text is"
cmp -s "$license" "$work/jar/META-INF/LICENSE" || fail "META-INF/LICENSE is not the project's LICENSE"

shipped=$work/jar/META-INF/maven/com.qel.yoz/nativeutils/pom.xml
cmp -s "$POM" "$shipped" || fail "the pom in the jar differs from the one installed"
tr -d ' \n' <"$POM" >"$work/pom"
for wanted in "<groupId>com.qel.yoz</groupId><artifactId>nativeutils</artifactId><version>1.0.0</version>" \
    "<name>nativeutils</name>" "<description>" \
    "<licenses><license><name>Apache-2.0</name><url>https://www.apache.org/licenses/LICENSE-2.0</url>" \
    "<url>https://" "<scm><connection>scm:git:"; do
  grep -qF -- "$wanted" "$work/pom" || fail "the published pom lacks $wanted"
done
for unwanted in "<build>" "<dependencies>" "<properties>" "junit"; do
  if grep -qF -- "$unwanted" "$work/pom"; then fail "the published pom holds $unwanted"; fi
done
finish_case
