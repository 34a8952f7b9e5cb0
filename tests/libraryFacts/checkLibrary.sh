#!/bin/bash
# Checks a built library file:
#   checkLibrary.sh JNI_HEADER LIB [DEBIAN_ARCH [LIBC]]     (default: amd64 glibc)
# It is an ELF file for that processor, its C library is its only run-time
# dependency (where glibc keeps the stack protector's guard in its dynamic
# loader, that loader too), it records no SONAME, defines no JNI load hooks,
# exports exactly its functions (the JNI ones JNI_HEADER, the header javac
# generates for NativeUtils, declares, and the plain ones of
# include/nativeUtils.h), needs no glibc symbol version newer than the
# processor's oldest glibc (a musl build none), and binds lstat as the
# platform's row says. The loader, the oldest glibc and the lstat binding
# are those of the platform's row in cmake/platforms.txt.
# readelf alone reads every processor's files.
set -u
jni_header=$1
lib=$2
arch=${3:-amd64}
libc=${4:-glibc}
plain_header=$(dirname "$0")/../../include/nativeUtils.h
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ELF class, byte order, machine, and a flag the ABI must show (or "").
case $arch in
amd64) elf=(ELF64 "little endian" "Advanced Micro Devices X86-64" "") ;;
arm64) elf=(ELF64 "little endian" "AArch64" "") ;;
armhf) elf=(ELF32 "little endian" "ARM" "hard-float ABI") ;;
armel) elf=(ELF32 "little endian" "ARM" "soft-float ABI") ;;
i386) elf=(ELF32 "little endian" "Intel 80386" "") ;;
ppc64el) elf=(ELF64 "little endian" "PowerPC64" "abiv2") ;;
riscv64) elf=(ELF64 "little endian" "RISC-V" "double-float ABI") ;;
mips64el) elf=(ELF64 "little endian" "MIPS R3000" "") ;;  # ELF64 is the n64 ABI
loong64) elf=(ELF64 "little endian" "LoongArch" "DOUBLE-FLOAT") ;;
s390x) elf=(ELF64 "big endian" "IBM S/390" "") ;;
*) echo "FAIL: no ELF facts for processor $arch"; exit 1 ;;
esac
# The platform's row: its oldest glibc, its lstat binding, the loader it needs ("-": none).
row=$(awk -v arch="$arch" -v libc="$libc" '/^[^#]/ && $3 == libc && $4 == arch { print $6, $7, $8 }' \
  "$(dirname "$0")/../../cmake/platforms.txt")
[ "$(wc -w <<<"$row")" -eq 3 ] || { echo "FAIL: no row for $arch $libc in cmake/platforms.txt"; exit 1; }
read -r floor lstat_binding loader <<<"$row"

header=$(readelf -h "$lib") || { echo "FAIL: $lib is no ELF file"; exit 1; }
field() { sed -n "s/^ *$1: *//p" <<<"$header"; }
[ "$(field Class)" = "${elf[0]}" ] || fail "class $(field Class), want ${elf[0]}"
[[ "$(field Data)" == *"${elf[1]}" ]] || fail "byte order '$(field Data)', want ${elf[1]}"
[ "$(field Machine)" = "${elf[2]}" ] || fail "machine '$(field Machine)', want ${elf[2]}"
[[ "$(field Flags)" == *"${elf[3]}"* ]] || fail "flags '$(field Flags)', want ${elf[3]}"
[ "$(field Type)" = "DYN (Shared object file)" ] || fail "type '$(field Type)', want a shared object"

# The C library, and where glibc keeps the stack protector's guard in its dynamic loader, that loader too.
case $libc in
glibc) want_needed="libc.so.6" ;;
musl) want_needed="libc.so" ;;
*) echo "FAIL: unknown C library $libc"; exit 1 ;;
esac
[ "$loader" = - ] || want_needed="$want_needed $loader"
dynamic=$(readelf -d "$lib")
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort | xargs)
[ "$needed" = "$(xargs -n1 <<<"$want_needed" | sort | xargs)" ] ||
  fail "NEEDED entries are '$needed', want only '$want_needed'"

grep -q '(SONAME)' <<<"$dynamic" && fail "the library records a SONAME"
grep -q '(FLAGS).*BIND_NOW' <<<"$dynamic" || fail "not linked with -z now"
readelf -l "$lib" | grep -q 'GNU_RELRO' || fail "no RELRO segment"

symbols=$(readelf --dyn-syms -W "$lib")
exported=$("$(dirname "$0")/exportsOf.sh" "$lib")
# The functions declared in the headers: JNI ones by their JNIEXPORT lines,
# plain ones as the lines that start with a return type and end in ");".
jni_names=$(sed -n 's/^JNIEXPORT .* JNICALL \(Java_[A-Za-z0-9_]*\).*/\1/p' "$jni_header")
plain_names=$(sed -n 's/^[A-Za-z_][A-Za-z0-9_ ]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*);$/\1/p' "$plain_header")
[ -n "$jni_names" ] || fail "no JNI functions declared in $jni_header"
[ -n "$plain_names" ] || fail "no plain functions declared in $plain_header"
expected=$(printf '%s\n' $jni_names $plain_names | sort)
missing=$(comm -23 <(echo "$expected") <(echo "$exported") | xargs)
extra=$(comm -13 <(echo "$expected") <(echo "$exported") | xargs)
[ -z "$missing" ] || fail "declared but not exported: $missing"
[ -z "$extra" ] || fail "exported but declared in neither header: $extra"
grep -qE '^(JNI_OnLoad|JNI_OnUnload)$' <<<"$exported" && fail "defines a JNI load hook"

# lstat reached through the symbol of the platform's row (the build binds it so), and no other.
lstat_symbols=$(awk '{ for (i = 1; i < NF; i++) if ($i == "UND") print $(i + 1) }' <<<"$symbols" | grep -E '^(__)?lx?stat(64)?(@|$)' | sort -u | xargs)
[ "$lstat_symbols" = "$lstat_binding" ] ||
  fail "lstat bound to '$lstat_symbols', want '$lstat_binding' (the build against cmake/platforms.txt)"

versions=$(grep -o '@GLIBC_[0-9.]*' <<<"$symbols" | sed 's/@GLIBC_//' | sort -uV)
newest=$(tail -1 <<<"$versions")
if [ "$libc" = musl ]; then
  [ -z "$versions" ] || fail "a musl build refers to glibc versions: $(echo $versions)"
  newest=none
elif [ -n "$newest" ] && [ "$(printf '%s\n%s\n' "$newest" "$floor" | sort -V | tail -1)" != "$floor" ]; then
  fail "needs GLIBC_$newest, newer than the $floor baseline:"
  grep -E "@GLIBC_$newest( |$)" <<<"$symbols"
fi

if [ "$failures" -eq 0 ]; then
  echo "library facts hold for $arch $libc: ${elf[2]} ${elf[0]}, NEEDED $needed only, no SONAME," \
    "no load hooks, $(wc -l <<<"$expected") exports as declared, lstat bound to $lstat_binding," \
    "newest glibc version ${newest}"
fi
exit "$failures"
