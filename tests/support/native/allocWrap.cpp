// Linked with -Wl,--wrap=malloc,--wrap=free: every malloc and free of the
// objects linked into the binary (the library's source among them) comes
// here first; the sanitizers' and valgrind's allocators stay underneath.
// Calls made inside the C library (strdup's malloc) are not seen.
#include "allocRecord.h"

#include <errno.h>
#include <stddef.h>

extern "C" void *__real_malloc(size_t size);
extern "C" void __real_free(void *block);

extern "C" void *__wrap_malloc(size_t size) {
    if (allocRecord::shouldRefuse(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = __real_malloc(size);
    allocRecord::allocated(block, size);
    return block;
}

extern "C" void __wrap_free(void *block) {
    allocRecord::freed(block);
    __real_free(block);
}
