/*
 * Keeps, per thread, a fixed array of the blocks allocated while recording, and decides when a
 * malloc is to be refused. The malloc replacements call shouldRefuse before allocating and
 * allocated afterwards, the free replacements call freed; a test arms a refusal or starts
 * recording, runs its code and reads the counts. shouldRefuse, allocated and freed run inside
 * malloc and free, so they must not allocate.
 */
#include "allocRecord.h"

namespace allocRecord {
namespace {

struct Block {
    const void *address;
    size_t size;
    // A freed block keeps its entry with live false, so it still counts in allocatedOfSize.
    bool live;
};

constexpr int kMaxBlocks = 1024;

// Plain zero-initialised thread-locals: no constructor may run inside malloc.
thread_local bool recording;
thread_local Block blocks[kMaxBlocks];
thread_local int blockCount;
thread_local bool overflowed;  // more blocks than the record holds: live() cannot tell
thread_local size_t failSize;
thread_local bool failByIndex;
thread_local size_t untilFailure;
thread_local bool wasRefused;
thread_local size_t refusedBlockSize;
thread_local int pauses;
thread_local unsigned long long allocationCount;

}  // namespace

bool shouldRefuse(size_t size) {
    if (failSize != 0 && size == failSize) {
        failSize = 0;
        wasRefused = true;
        refusedBlockSize = size;
        return true;
    }
    if (failByIndex) {
        if (untilFailure == 0) {
            failByIndex = false;
            wasRefused = true;
            refusedBlockSize = size;
            return true;
        }
        // failNth(2) sets untilFailure to 2: two mallocs pass as it falls to 0, the third is
        // refused and the refusal disarms itself.
        --untilFailure;
    }
    return false;
}

Paused::Paused() { ++pauses; }
Paused::~Paused() { --pauses; }

unsigned long long allocations() { return allocationCount; }

void allocated(const void *block, size_t size) {
    ++allocationCount;
    if (recording && pauses == 0 && block != nullptr) {
        if (blockCount < kMaxBlocks) {
            blocks[blockCount++] = Block{block, size, true};
        } else {
            overflowed = true;
        }
    }
}

void freed(const void *block) {
    if (!recording || pauses > 0 || block == nullptr) {
        return;
    }
    // Newest first and live only, because an address can be handed out again and then appears in
    // several entries. Blocks from before recording are not found and are ignored.
    for (int i = blockCount - 1; i >= 0; --i) {
        if (blocks[i].live && blocks[i].address == block) {
            blocks[i].live = false;
            return;
        }
    }
}

void startRecording() {
    // An armed refusal survives this, so it can be set before or after recording starts.
    blockCount = 0;
    overflowed = false;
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

int live() {
    if (overflowed) {
        return -1;
    }
    int count = 0;
    for (int i = 0; i < blockCount; ++i) {
        count += blocks[i].live ? 1 : 0;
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
    failByIndex = false;
    wasRefused = false;
}

void failNth(size_t index) {
    failSize = 0;
    failByIndex = true;
    untilFailure = index;
    wasRefused = false;
}

bool refused() { return wasRefused; }

size_t refusedSize() { return wasRefused ? refusedBlockSize : 0; }

// pauses and allocationCount stay as they are: each living Paused object still has its decrement
// to do.
void reset() {
    recording = false;
    blockCount = 0;
    overflowed = false;
    failSize = 0;
    failByIndex = false;
    wasRefused = false;
}

}  // namespace allocRecord
