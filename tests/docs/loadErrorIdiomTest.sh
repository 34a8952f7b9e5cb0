#!/bin/bash
# The front page's load-error idiom (LoadErrorIdiom.java, as the page gives
# it) compiled into a program with the jar alone, and run with the library
# and without it:
#   loadErrorIdiomTest.sh SOURCE_DIR JAVA JAR
set -u
source_dir=$1
java=$2
jar=$3
case_name="the front page's load-error idiom, with the library and without"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pages.sh"
idiom=$(doc_file "$source_dir/README.md" LoadErrorIdiom.java)
[ -n "$idiom" ] || { fail "README.md gives no LoadErrorIdiom.java"; finish_case; }
mkdir "$work/src" "$work/classes" "$work/tmp"
cat >"$work/src/LoadErrorIdiom.java" <<JAVA
import com.qel.yoz.common.core.utils.NativeUtils;

public class LoadErrorIdiom {
    static void log(String message) {
        System.out.println("logged: " + message);
    }

    public static void main(String[] args) {
        String path = args[0];
$idiom
        System.out.println("went on");
    }
}
JAVA
"$(dirname "$java")/javac" --release 8 -Xlint:-options -d "$work/classes" -cp "$jar" "$work/src/LoadErrorIdiom.java" ||
  { fail "the idiom does not compile"; finish_case; }
run() { checked_jvm "$work/out" "$work/out" -Djava.io.tmpdir="$work/tmp" "$@" -cp "$work/classes:$jar" LoadErrorIdiom /; }
run || fail "with the library: exit status $?"
[ "$(cat "$work/out")" = "went on" ] || fail "with the library: $(cat "$work/out")"
run -Dnativeutils.library.path="$work/none.so" || fail "without the library: exit status $?"
grep -q "^logged: cannot load the native library" "$work/out" && grep -qF "$work/none.so" "$work/out" &&
  grep -qx "went on" "$work/out" ||
  fail "without the library, the idiom logs the error and the program goes on: $(cat "$work/out")"
finish_case
