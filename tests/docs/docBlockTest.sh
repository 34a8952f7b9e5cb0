#!/bin/bash
# Runs the commands of console blocks of one page, as written, in order, in
# one fresh clone of the source tree (its last commit with the working
# tree's files laid over it, so that a change not yet committed is what
# runs), with a HOME, a local Maven repository and a TMPDIR of their own,
# and with the files that page gives and nothing from another page, as a
# user walks through the page; compares what each command prints with what
# the page shows (pages.sh says how):
#   docBlockTest.sh SOURCE_DIR PAGE SEED_REPOSITORY JDK25_HOME NAME...
# A command whose output the page does not show must exit 0, and no JVM may
# warn of native access on standard error where the page shows no warning.
# Maven reads its plugins from SEED_REPOSITORY, as a file: remote, and never
# writes there. A block marked jdk25 runs with JDK25_HOME's commands first
# on PATH.
set -u
source_dir=$1
page=$2
seed=$3
jdk25_home=$4
shift 4
names=("$@")
java=java
case_name="$page: the commands of blocks ${names[*]}, in order"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pages.sh"

# flags_of NAME: the block's flags, space around each (" root slow ").
flags_of() {
  doc_tests "$source_dir/$page" | awk -v name="$1" '$1 == name { $1 = ""; print $0 " " }'
}
# A block this machine cannot run is left out, saying why; the page's
# others still run.
runnable=()
for name in "${names[@]}"; do
  flags=$(flags_of "$name")
  doc_block "$source_dir/$page" "$name" >"$work/block.$name" ||
    { fail "no console block marked \"<!-- test: $name -->\" in $page"; finish_case; }
  if [[ $flags == *" root "* ]] && [ "$(id -u)" -ne 0 ]; then
    echo "not run here: block $name, which shows what root sees (its group, administrator yes); run as root"
  elif [[ $flags == *" jdk25 "* ]] && [ ! -x "$jdk25_home/bin/java" ]; then
    echo "not run here: block $name, which shows JDK 25: none at $jdk25_home (-DNATIVEUTILS_JDK25_HOME=...)"
  else
    runnable+=("$name")
  fi
done
[ ${#runnable[@]} -gt 0 ] || skip "no block of ${names[*]} can run here"
names=("${runnable[@]}")
case_name="$page: the commands of blocks ${names[*]}, in order"

# The roots of other processors stay where the user's scripts keep them.
roots=$(bash -c 'source "$1/scripts/env.sh" && echo "$NATIVEUTILS_ROOTS_DIR"' _ "$source_dir")

# A fresh clone, with the working tree's files laid over its last commit.
clone=$work/clone
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  git clone -q --shared "$source_dir" "$clone" &&
    git -C "$clone" checkout -q --detach "$(git -C "$source_dir" rev-parse HEAD)" ||
    { fail "git clone of $source_dir"; finish_case; }
  (cd "$source_dir" && git ls-files -z -c -o --exclude-standard) |
    tar -C "$source_dir" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$clone" -xf -
else
  mkdir "$clone"
  tar -C "$source_dir" --exclude='./build*' -cf - . | tar -C "$clone" -xf -
fi
# The files the page gives, where a user would have written them.
doc_files "$source_dir/$page" | while read -r _ path; do
  mkdir -p "$clone/$(dirname "$path")"
  doc_file "$source_dir/$page" "$path" >"$clone/$path"
done

# A home of the blocks' own: Maven's settings there, its local repository
# the default, ~/.m2/repository. Java takes its user.home from the password
# file, not from HOME: JAVA_TOOL_OPTIONS gives every JVM (Maven's too) the
# blocks', as a user's own home would be (quoted: the JVM splits the
# variable at spaces, and a clone's path may hold one), and their TMPDIR as
# the folder a JVM extracts to.
home=$work/home
java_home_option="-Duser.home='$home' -Djava.io.tmpdir='$work/tmp'"
mkdir -p "$home/.m2" "$work/tmp"
cat >"$home/.m2/settings.xml" <<XML
<settings>
  <mirrors>
    <mirror><id>seed</id><mirrorOf>*</mirrorOf><url>file://$seed</url></mirror>
  </mirrors>
</settings>
XML

# Commands that a test cannot run inside itself, and what runs them.
elsewhere() {
  case $1 in
  "scripts/test --all")
    grep -qx 'exec scripts/test --all' "$clone/.ci/run" && echo "CI's run, .ci/run, runs it" ;;
  esac
}

# The blocks as one script: each command in the same shell, its output
# kept; each block with the PATH its marker asks for.
count=0
script=$work/run.sh
echo 'cd "$CLONE" || exit 1' >"$script"
for name in "${names[@]}"; do
  if [[ $(flags_of "$name") == *" jdk25 "* ]]; then
    echo 'PATH=$JDK25_HOME/bin:$USER_PATH' >>"$script"
  else
    echo 'PATH=$USER_PATH' >>"$script"
  fi
  first=$((count + 1))
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      count=$((count + 1))
      command=${line#\$ }
      echo "$command" >"$work/command.$count"
      echo "$name" >"$work/block_of.$count"
      : >"$work/expected.$count"
      reason=$(elsewhere "$command")
      if [ -n "$reason" ]; then
        echo "not run here: $command ($reason)"
        echo "echo 0 >\"\$WORK/rc.$count\"" >>"$script"
        : >"$work/out.$count"
        continue
      fi
      printf '{ %s\n} >"$WORK/out.%d" 2>"$WORK/err.%d" </dev/null; echo $? >"$WORK/rc.%d"\n' \
        "$command" $count $count $count >>"$script"
    elif [ $count -ge $first ]; then
      printf '%s\n' "$line" >>"$work/expected.$count"
    fi
  done <"$work/block.$name"
  [ $count -ge $first ] || fail "block $name shows no command"
done

env -u BUILD_DIR -u RELEASE_BUILD_DIR -u EXAMINE_BUILD_DIR -u NATIVEUTILS_PLATFORMS -u CI -u MAVEN_OPTS \
  -u CMAKE_BUILD_PARALLEL_LEVEL -u MAKEFLAGS -u MFLAGS \
  HOME="$home" JAVA_TOOL_OPTIONS="$java_home_option" TMPDIR="$work/tmp" NATIVEUTILS_ROOTS_DIR="$roots" \
  USER_PATH="$PATH" JDK25_HOME="$jdk25_home" CLONE="$clone" WORK="$work" bash "$script"

# What a JVM of JDK 24 or later prints where native access is not enabled
# for the library's caller (other warnings, Maven's own on a new JDK, are
# not the library's).
native_access_warning='^WARNING: .*(restricted method|enable-native-access|native access)'

# matches EXPECTED ACTUAL: the lines match, one for one.
matches() {
  perl -e '
    sub pattern {
      join "", map {
        $_ eq "..." ? ".*"
          : /^[0-9]+(\.[0-9]+)? (([KMGTPE]i)?B)$/ ? "[0-9]+(\\.[0-9]+)? ([KMGTPE]i)?B"
          : /^[0-9]/ ? "[0-9]+(\\.[0-9]+)?"
          : /^ +$/ ? " +" : quotemeta
      } split /(\.\.\.|[0-9]+(?:\.[0-9]+)? (?:[KMGTPE]i)?B\b|[0-9]+(?:\.[0-9]+)?| +)/, shift;
    }
    open my $e, "<", $ARGV[0] or die; open my $a, "<", $ARGV[1] or die;
    my @e = <$e>; my @a = <$a>; chomp(@e, @a);
    pop @e while @e && $e[-1] eq ""; pop @a while @a && $a[-1] eq "";
    exit 1 if @e != @a;
    for my $i (0 .. $#e) { my $p = pattern($e[$i]); exit 1 unless $a[$i] =~ /^$p$/ }
    exit 0' "$1" "$2"
}

for i in $(seq 1 $count); do
  command=$(cat "$work/command.$i")
  name=$(cat "$work/block_of.$i")
  if [ ! -f "$work/rc.$i" ]; then
    fail "$page, block $name: not reached: $command"
    continue
  fi
  rc=$(cat "$work/rc.$i")
  if [ -s "$work/expected.$i" ]; then
    if ! matches "$work/expected.$i" "$work/out.$i"; then
      fail "$page, block $name: \"$command\" (exit status $rc) prints other than the page shows:"
      diff "$work/expected.$i" "$work/out.$i"
      echo "its standard error:"
      cat "$work/err.$i"
    fi
  elif [ "$rc" -ne 0 ]; then
    fail "$page, block $name: \"$command\" exits $rc; its standard error:"
    cat "$work/err.$i"
  fi
  if ! grep -q '^WARNING: ' "$work/expected.$i" && grep -Eq "$native_access_warning" "$work/err.$i" 2>/dev/null; then
    fail "$page, block $name: \"$command\" warns of native access where the page shows no warning:"
    cat "$work/err.$i"
  fi
done

# What a block leaves for a later check (a consumer of what it installed).
for name in "${names[@]}"; do
  if [ $failures -eq 0 ] && [ -f "$here/after/$name.sh" ]; then
    HOME=$home JAVA_TOOL_OPTIONS=$java_home_option TMPDIR=$work/tmp CLONE=$clone WORK=$work SOURCE_DIR=$source_dir \
      bash "$here/after/$name.sh" || fail "after block $name: $here/after/$name.sh"
  fi
done
finish_case
