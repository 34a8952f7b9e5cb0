# Sourced by the tests written in shell, each run as `SCRIPT JAVA ... CASE`
# after setting java and case_name: a scratch folder, failures counted, a
# skip that says why, and JVMs run under -Xcheck:jni.
# Exit status: 0 pass, 1 fail, 77 skipped (the reason is printed).
work=$(mktemp -d "${TMPDIR:-/tmp}/$(basename "$0" .sh).XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; exit 77; }
# private_tmpfs DIR OPTIONS COMMAND...: COMMAND with a tmpfs of its own on DIR
# (exit status 77 and the reason where none may be made).
private_tmpfs=$(dirname "${BASH_SOURCE[0]}")/privateTmpfs.sh

# checked_jvm OUT ERR ARGS...: runs java -Xcheck:jni ARGS..., standard output
# in OUT and standard error in ERR (the same file for both is allowed). The
# check only warns, so any WARNING in either is a failure. Returns java's status.
checked_jvm() {
  local out=$1 err=$2
  shift 2
  if [ "$out" = "$err" ]; then
    "$java" -Xcheck:jni -XX:-UsePerfData "$@" >"$out" 2>&1
  else
    "$java" -Xcheck:jni -XX:-UsePerfData "$@" >"$out" 2>"$err"
  fi
  local rc=$?
  if grep -q WARNING "$out" "$err"; then
    fail "warning from: java $*"
    cat "$out"
    [ "$out" = "$err" ] || cat "$err"
  fi
  return $rc
}

# The feature release of $java (17, 25, ...).
java_feature() {
  local version
  version=$("$java" -XX:-UsePerfData -XshowSettings:properties -version 2>&1 | sed -n 's/^ *java.version = //p')
  version=${version%%.*}
  echo "${version%%-*}"  # an early-access build's is "28-ea"
}

# jdk_from RELEASE: whether $java is that feature release or later (kept
# in java_release); the releases the tests key on come in the environment
# (NATIVEUTILS_JDK_RELEASES_ENV in tests/support/cmake/TestTools.cmake).
jdk_from() {
  : "${java_release:=$(java_feature)}"
  [ "$java_release" -ge "${1:?a JDK release from the environment: run the test through ctest}" ]
}

# answered_every_native_method FILE: whether FILE holds the line with which
# EveryNativeMethod (support/java) says that it called every native method
# NativeUtils declares and each answered right.
answered_every_native_method() {
  grep -Eq '^native methods: ([0-9]+), called: \1, all answered right$' "$1"
}

# file_url PATH: the path of a file: URL as the JDK writes it (a jar's code
# base, a module's location): every byte outside printable ASCII, the space
# and "#%<>?[\]^`{|} as %XX; the rest as it stands. The JDK writes the hex
# digits of a class path's URLs in lower case, of a module's in upper case,
# which name the same file: upper_escapes, a filter, writes them all in upper
# case, as file_url does.
file_url() {
  local LC_ALL=C path=$1 byte i
  for ((i = 0; i < ${#path}; i++)); do
    byte=${path:i:1}
    case $byte in
    [A-Za-z0-9\!\$\&\'\(\)\*+,./:\;=@_~-]) printf '%s' "$byte" ;;
    *) printf '%%%02X' "'$byte" ;;
    esac
  done
}
upper_escapes() { sed 's/%[0-9A-Fa-f]\{2\}/\U&/g'; }

# copy_source_tree DEST: the source tree as a user has it, without builds
# and without git, laid out in DEST (which exists).
copy_source_tree() {
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$1" -xf -
}

unknown_case() {
  echo "unknown case $case_name"
  exit 1
}

finish_case() {
  [ $failures -eq 0 ] && echo "PASS: $case_name"
  exit $((failures > 0))
}
