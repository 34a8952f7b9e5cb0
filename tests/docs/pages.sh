# Sourced by the tests of the pages users read (README.md, docs/*.md).
# The conventions, which a page follows wherever it shows something to run:
#   <!-- test: NAME [slow] [root] [jdk25] -->
#   ```console
#   $ a command, run as written in a fresh clone, from its top folder
#   (jdk25: with JDK 25's commands first on PATH)
#   what it prints on standard output (compared: a number matches any
#   number, "12.5 GiB" any size, a run of spaces any run, ... any text)
#   ```
# and, for a file a user writes (a source file, a pom fragment):
#   <!-- file: PATH -->
#   ```LANGUAGE
#   its text, written to PATH in the clone before the commands run
#   ```
# and, for a load error as the loader gives it (tests/loader/fixesTest.sh
# makes the case NAME and compares its message with the block):
#   <!-- load error: NAME -->
#   ```text
#   the message
#   ```
# A page's blocks run in order in one clone, which holds the files of that
# page alone: a page shows, or makes, every file its commands need. Markup meant to be pasted, shown in
# a line of text (`<exclude>...</exclude>`), is part of a file a page gives.
# The shell tests' preamble comes with the conventions.
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell/scriptCase.sh"

# The pages: the front page and every page under docs/.
doc_pages() { # doc_pages SOURCE_DIR: the pages, relative to SOURCE_DIR
  (cd "$1" && ls README.md docs/*.md)
}

# doc_block PAGE NAME: the lines of the console block marked NAME.
doc_block() {
  awk -v name="$2" '
    want && /^```console$/ { inside = 1; want = 0; next }
    want { exit 3 }
    inside && /^```$/ { found = 1; exit }
    inside { print; next }
    $0 ~ "^<!-- test: " name "( [a-z0-9 ]+)? -->$" { want = 1 }
    END { if (!found) exit 3 }' "$1"
}

# doc_files PAGE: "LINE PATH" for each file a page gives.
doc_files() {
  sed -n 's/^<!-- file: \([^ ]*\) -->$/\1/p;=' "$1" | awk '/^[0-9]+$/ { line = $0; next } { print line, $0 }'
}

# doc_file PAGE PATH: the text of the file PATH that PAGE gives.
doc_file() {
  awk -v path="$2" '
    want && /^```[a-z]+$/ { inside = 1; want = 0; next }
    inside && /^```$/ { exit }
    inside { print; next }
    $0 == "<!-- file: " path " -->" { want = 1 }' "$1"
}

# doc_tests PAGE: "NAME FLAGS..." for each console block a page marks.
doc_tests() {
  sed -n 's/^<!-- test: \([a-z0-9_]*\)\(.*\) -->$/\1\2/p' "$1"
}
