#!/bin/bash
# Runs the commands of one console block of a page, as written, in a fresh
# clone of the source tree (its last commit with the working tree's files
# laid over it, so that a change not yet committed is what runs), with a
# HOME, a local Maven repository and a TMPDIR of its own; compares what
# each command prints with what the page shows (pages.sh says how):
#   docBlockTest.sh SOURCE_DIR PAGE NAME FLAGS SEED_REPOSITORY
# A command whose output the page does not show must exit 0. Maven reads its
# plugins from SEED_REPOSITORY, as a file: remote, and never writes there.
set -u
source_dir=$1
page=$2
name=$3
flags=" $4 "
seed=$5
java=java
case_name="$page: the commands of block $name"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pages.sh"

if [[ $flags == *" root "* ]] && [ "$(id -u)" -ne 0 ]; then
  skip "the page shows what root sees (its group, administrator yes); run as root"
fi
doc_block "$source_dir/$page" "$name" >"$work/block" ||
  { fail "no console block marked \"<!-- test: $name -->\" in $page"; finish_case; }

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
# The files the pages give, where a user would have written them.
while read -r page_file; do
  doc_files "$source_dir/$page_file" | while read -r _ path; do
    mkdir -p "$clone/$(dirname "$path")"
    doc_file "$source_dir/$page_file" "$path" >"$clone/$path"
  done
done < <(doc_pages "$source_dir")

# A home of the block's own: Maven's settings there, its local repository
# the default, ~/.m2/repository. Java takes its user.home from the password
# file, not from HOME: JAVA_TOOL_OPTIONS gives every JVM (Maven's too) the
# block's, as a user's own home would be (quoted: the JVM splits the
# variable at spaces, and a clone's path may hold one).
home=$work/home
java_home_option="-Duser.home=\"$home\""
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

# The block as a script: each command in the same shell, its output kept.
count=0
script=$work/run.sh
echo 'cd "$CLONE" || exit 1' >"$script"
while IFS= read -r line; do
  if [[ $line == '$ '* ]]; then
    count=$((count + 1))
    command=${line#\$ }
    echo "$command" >"$work/command.$count"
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
  elif [ $count -gt 0 ]; then
    printf '%s\n' "$line" >>"$work/expected.$count"
  fi
done <"$work/block"
[ $count -gt 0 ] || fail "block $name shows no command"

env -u BUILD_DIR -u RELEASE_BUILD_DIR -u EXAMINE_BUILD_DIR -u NATIVEUTILS_PLATFORMS -u CI -u MAVEN_OPTS \
  -u CMAKE_BUILD_PARALLEL_LEVEL -u MAKEFLAGS -u MFLAGS \
  HOME="$home" JAVA_TOOL_OPTIONS="$java_home_option" TMPDIR="$work/tmp" NATIVEUTILS_ROOTS_DIR="$roots" \
  CLONE="$clone" WORK="$work" bash "$script"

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
done

# What a block leaves for a later check (a consumer of what it installed).
if [ $failures -eq 0 ] && [ -f "$here/after/$name.sh" ]; then
  HOME=$home JAVA_TOOL_OPTIONS=$java_home_option TMPDIR=$work/tmp CLONE=$clone WORK=$work SOURCE_DIR=$source_dir \
    bash "$here/after/$name.sh" || fail "after block $name: $here/after/$name.sh"
fi
finish_case
