// malloc and free of the whole process, defined by the executable and
// forwarding to glibc: the library's calls reach these even when a real VM
// loaded it (the executable comes first in symbol lookup). The executable
// must export them (ENABLE_EXPORTS).
#include "allocRecord.h"

#include <errno.h>
#include <stddef.h>

extern "C" void *__libc_malloc(size_t size);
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
