// One record of the heap blocks the calling thread takes and gives back,
// and one way to refuse an allocation. Two mechanisms feed it: a test binary
// links exactly one of allocInterpose.cpp (malloc and free defined by the
// executable, which reaches the library loaded in a real VM) or allocWrap.cpp
// (-Wl,--wrap=malloc,--wrap=free, which keeps clear of the sanitizers' and
// valgrind's own malloc). Everything is per thread.
#ifndef NATIVEUTILS_TESTS_ALLOC_RECORD_H
#define NATIVEUTILS_TESTS_ALLOC_RECORD_H

#include <stddef.h>

namespace allocRecord {

// Recording keeps each block allocated (its address and size) and whether
// it is still live.
void startRecording();
void stopRecording();
// Blocks of exactly `size` bytes allocated while recording, and how many of
// them are still live.
int allocatedOfSize(size_t size);
int liveOfSize(size_t size);
// Blocks allocated while recording and not yet freed; -1 when more were
// allocated than the record holds.
int live();
// The size recorded for a block allocated while recording; 0 if unknown.
size_t sizeOf(const void *block);

// While one lives on a thread, that thread's blocks are not recorded: the
// real VM's own work inside a JNI call (describing an exception, running
// getBytes) is not the library's.
class Paused {
public:
    Paused();
    ~Paused();
    Paused(const Paused &) = delete;
    Paused &operator=(const Paused &) = delete;
};

// Refusals, one armed at a time: the next malloc of exactly `size` bytes, or
// the index-th malloc from now on (0: the next one), returns null with errno
// ENOMEM.
void failNextOfSize(size_t size);
void failNth(size_t index);
// Whether the armed refusal happened, and the size of the block refused
// (0 while none was).
bool refused();
size_t refusedSize();
// Clears the record and any armed refusal.
void reset();

// Every allocation this thread made (malloc, calloc, realloc), recorded or
// not: the benchmark counts blocks per call with it.
unsigned long long allocations();

// For the mechanisms: what to do with one malloc (true: refuse it), and
// what was allocated or freed.
bool shouldRefuse(size_t size);
void allocated(const void *block, size_t size);
void freed(const void *block);

}  // namespace allocRecord

#endif
