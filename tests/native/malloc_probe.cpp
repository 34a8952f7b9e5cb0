// malloc and free of the whole process, forwarding to glibc. The library's
// calls reach these (the executable comes first in symbol lookup), so a test
// can see the blocks it makes and releases, and make one allocation fail.
#include "harness.h"

#include <errno.h>
#include <stddef.h>

extern "C" void *__libc_malloc(size_t size);
extern "C" void __libc_free(void *block);

namespace {

struct Block {
    const void *address;
    size_t size;
    bool live;
};

constexpr int kMaxBlocks = 512;

// Plain zero-initialised thread-locals: no constructor may run inside malloc.
thread_local bool recording;
thread_local size_t failSize;
thread_local bool failConsumed;
thread_local Block blocks[kMaxBlocks];
thread_local int blockCount;

}  // namespace

extern "C" void *malloc(size_t size) noexcept {
    if (failSize != 0 && size == failSize) {
        failSize = 0;
        failConsumed = true;
        errno = ENOMEM;
        return nullptr;
    }
    void *block = __libc_malloc(size);
    if (recording && block != nullptr && blockCount < kMaxBlocks) {
        blocks[blockCount++] = Block{block, size, true};
    }
    return block;
}

extern "C" void free(void *block) noexcept {
    if (recording && block != nullptr) {
        for (int i = 0; i < blockCount; ++i) {
            if (blocks[i].live && blocks[i].address == block) {
                blocks[i].live = false;
                break;
            }
        }
    }
    __libc_free(block);
}

namespace harness::mallocProbe {

void startRecording() {
    blockCount = 0;
    recording = true;
}

void stopRecording() { recording = false; }

int allocatedOfSize(size_t size) {
    int count = 0;
    for (int i = 0; i < blockCount; ++i) {
        count += blocks[i].size == size ? 1 : 0;
    }
    return count;
}

int liveOfSize(size_t size) {
    int count = 0;
    for (int i = 0; i < blockCount; ++i) {
        count += blocks[i].size == size && blocks[i].live ? 1 : 0;
    }
    return count;
}

size_t sizeOf(const void *block) {
    for (int i = blockCount - 1; i >= 0; --i) {
        if (blocks[i].address == block) {
            return blocks[i].size;
        }
    }
    return 0;
}

void failNextOfSize(size_t size) {
    failSize = size;
    failConsumed = false;
}

bool failureConsumed() { return failConsumed; }

void reset() {
    recording = false;
    blockCount = 0;
    failSize = 0;
    failConsumed = false;
}

}  // namespace harness::mallocProbe
