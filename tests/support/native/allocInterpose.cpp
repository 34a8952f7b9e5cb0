// malloc, calloc, realloc and free of the whole process, defined by the
// executable and forwarding to glibc: the library's calls reach these even
// when a real VM loaded it (the executable comes first in symbol lookup).
// The executable must export them (ENABLE_EXPORTS).
#include "allocRecord.h"

#include <errno.h>
#include <stddef.h>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *block, size_t size);
extern "C" void __libc_free(void *block);

extern "C" void *malloc(size_t size) noexcept {
    if (allocRecord::shouldRefuse(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = __libc_malloc(size);
    allocRecord::allocated(block, size);
    return block;
}

extern "C" void free(void *block) noexcept {
    allocRecord::freed(block);
    __libc_free(block);
}

extern "C" void *calloc(size_t count, size_t size) noexcept {
    void *block = __libc_calloc(count, size);
    allocRecord::allocated(block, count * size);
    return block;
}

extern "C" void *realloc(void *block, size_t size) noexcept {
    void *moved = __libc_realloc(block, size);
    if (moved != nullptr) {
        allocRecord::freed(block);
        allocRecord::allocated(moved, size);
    }
    return moved;
}
