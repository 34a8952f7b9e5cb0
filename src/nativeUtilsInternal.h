// Small pure helpers of the library, kept apart so that tests can call them
// with values that no real file system or kernel would hand over.
#ifndef NATIVEUTILS_INTERNAL_H
#define NATIVEUTILS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/types.h>

namespace nativeutils {

// Bytes an unprivileged process may still write: fragment size times the
// fragments available to it. A product beyond the signed 64-bit range
// answers INT64_MAX rather than wrapping into a negative count (or into
// -1, which callers take for failure).
inline int64_t freeBytes(uint64_t fragmentSize, uint64_t availableFragments) {
    if (fragmentSize != 0 && availableFragments > uint64_t(INT64_MAX) / fragmentSize) {
        return INT64_MAX;
    }
    return int64_t(fragmentSize * availableFragments);
}

// Finds the "Umask:" line in the text of a /proc status file and reads its
// octal value. False when the line is missing or malformed (kernels before
// 4.7 have no such line).
inline bool parseUmaskLine(const char *text, size_t length, mode_t *mask) {
    static const char key[] = "Umask:";
    const size_t keyLength = sizeof key - 1;
    size_t lineStart = 0;
    while (lineStart + keyLength <= length) {
        if (memcmp(text + lineStart, key, keyLength) == 0) {
            size_t at = lineStart + keyLength;
            while (at < length && (text[at] == '\t' || text[at] == ' ')) {
                ++at;
            }
            mode_t value = 0;
            size_t digits = 0;
            while (at < length && text[at] >= '0' && text[at] <= '7' && digits < 4) {
                value = mode_t(value * 8 + mode_t(text[at] - '0'));
                ++at;
                ++digits;
            }
            if (digits == 0 || at >= length || text[at] != '\n' || value > 0777) {
                return false;
            }
            *mask = value;
            return true;
        }
        const void *newline = memchr(text + lineStart, '\n', length - lineStart);
        if (newline == nullptr) {
            return false;
        }
        lineStart = size_t(static_cast<const char *>(newline) - text) + 1;
    }
    return false;
}

}  // namespace nativeutils

#endif
