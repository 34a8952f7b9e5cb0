// Linked with -Wl,--wrap=malloc,--wrap=free: the test binaries see every
// malloc and free of the library objects linked into them.
#ifndef NATIVEUTILS_ALLOC_HOOKS_H
#define NATIVEUTILS_ALLOC_HOOKS_H

#include <cstddef>

namespace allochooks {

// Makes the index-th malloc from now on, on this thread, return null.
void failMalloc(size_t index);
// Whether the armed failure has happened; clears the arming.
bool mallocFailed();
// Blocks from malloc on this thread not yet given to free.
long liveBlocks();

}  // namespace allochooks

#endif
