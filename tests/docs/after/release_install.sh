#!/bin/bash
# After the release block: a Maven project with the front page's
# <dependency> (dependency.xml, as README.md gives it) resolves
# the artifact the block installed into Maven's own local repository, and
# its program calls every native method through it. Prints FAIL: lines.
set -u
consumer=$WORK/consumer
mkdir -p "$consumer/fixtures"
cp -r "$SOURCE_DIR/tests/consumer/src" "$consumer/"
cp -r "$SOURCE_DIR/tests/support/java/nativecalls" "$consumer/src/main/java/"
# The consumer's pom with its dependencies replaced by the front page's.
pages=$(cd "$(dirname "$0")/.." && pwd)/pages.sh
bash -c 'source "$1" && doc_file "$2/README.md" dependency.xml' _ "$pages" "$SOURCE_DIR" >"$WORK/dependency.xml"
awk -v dependency="$WORK/dependency.xml" '
  /<dependencies>/ { print; while ((getline line < dependency) > 0) print "    " line; skip = 1; next }
  /<\/dependencies>/ { skip = 0 }
  !skip' "$SOURCE_DIR/tests/consumer/pom.xml" >"$consumer/pom.xml"
grep -q '<artifactId>nativeutils</artifactId>' "$consumer/pom.xml" || { echo "FAIL: no dependency in the pom"; exit 1; }
if ! (cd "$consumer" && mvn -B -q compile dependency:build-classpath -Dmdep.outputFile=classpath.txt) \
    >"$WORK/consumer.log" 2>&1; then
  cat "$WORK/consumer.log"
  echo "FAIL: the consumer with the page's <dependency> does not build"
  exit 1
fi
jar=$(cat "$consumer/classpath.txt")
[ "$jar" = "$HOME/.m2/repository/com/qel/yoz/nativeutils/1.0.0/nativeutils-1.0.0.jar" ] ||
  { echo "FAIL: the dependency is not the installed artifact: $jar"; exit 1; }
java -Xcheck:jni -XX:-UsePerfData -Djava.io.tmpdir="$TMPDIR" --enable-native-access=ALL-UNNAMED \
  -cp "$consumer/target/classes:$jar" consumer.Consumer "$consumer/fixtures" >"$WORK/consumer.out" 2>&1
status=$?
cat "$WORK/consumer.out"
[ $status -eq 0 ] || { echo "FAIL: the consumer exits $status"; exit 1; }
grep -Eq '^native methods: ([0-9]+), called: \1, all answered right$' "$WORK/consumer.out" ||
  { echo "FAIL: the consumer's calls"; exit 1; }
! grep -q WARNING "$WORK/consumer.out" || { echo "FAIL: a JNI warning"; exit 1; }
# The release's builds of the other platforms share make's job slots: make
# warns on standard error where a sub-build finds none.
if grep -h "jobserver" "$WORK"/err.*; then
  echo "FAIL: the release's build warns about make's jobserver"
  exit 1
fi
