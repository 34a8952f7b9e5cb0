#!/bin/bash
# Checks the built library file: libc is its only run-time dependency, it
# records no SONAME, defines no JNI load hooks, exports exactly its thirteen
# functions, and needs no glibc symbol version newer than 2.17.
set -u
lib=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$needed" = "libc.so.6" ] || fail "NEEDED entries are '$(echo $needed)', want only libc.so.6"

readelf -d "$lib" | grep -q '(SONAME)' && fail "the library records a SONAME"
readelf -d "$lib" | grep -q '(FLAGS).*BIND_NOW' || fail "not linked with -z now"
readelf -l "$lib" | grep -q 'GNU_RELRO' || fail "no RELRO segment"

exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | sort)
expected=$(sort <<'NAMES'
GetLinkTarget
GetLinkType
Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink
Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup
Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup
Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask
Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator
Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace
Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget
Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType
Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask
getJstring
getNativeChars
NAMES
)
if [ "$exported" != "$expected" ]; then
  fail "exported functions differ from the thirteen:"
  diff <(echo "$expected") <(echo "$exported")
fi
nm -D --defined-only "$lib" | grep -qE ' (JNI_OnLoad|JNI_OnUnload)' && fail "defines a JNI load hook"

newest=$(objdump -T "$lib" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
if [ -n "$newest" ] && [ "$(printf '%s\n2.17\n' "$newest" | sort -V | tail -1)" != "2.17" ]; then
  fail "needs GLIBC_$newest, newer than the 2.17 baseline:"
  objdump -T "$lib" | grep -E "GLIBC_$newest\b"
fi

if [ "$failures" -eq 0 ]; then
  echo "library facts hold: NEEDED libc.so.6 only, no SONAME, no load hooks, 13 exports, glibc <= 2.17 (newest GLIBC_$newest)"
fi
exit "$failures"
