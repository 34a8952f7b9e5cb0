/*
 * Stands in for malloc and free through the linker's wrap option, to fail one chosen allocation
 * and to record which thread made each live block. A test calls failMalloc, runs the code on the
 * same thread, then asks mallocFailed, which also disarms. The arming is per thread, the block
 * record shared under a mutex.
 */
#include "allocHooks.h"

#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

extern "C" void *__real_malloc(size_t size);
extern "C" void __real_free(void *block);

namespace {

thread_local bool armed = false;
thread_local bool failed = false;
thread_local size_t untilFailure = 0;
// Live blocks and the thread that made each. The map allocates through
// operator new, which libstdc++ serves with a malloc the wrapping does not
// reach; it stays reachable until exit.
std::mutex liveMutex;
std::unordered_map<void *, std::thread::id> *live = nullptr;

}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
    if (armed) {
        // With failMalloc(2) two calls pass and the third fails; disarming first lets later ones
        // succeed.
        if (untilFailure == 0) {
            armed = false;
            failed = true;
            return nullptr;
        }
        --untilFailure;
    }
    void *block = __real_malloc(size);
    if (block != nullptr) {
        std::lock_guard<std::mutex> lock(liveMutex);
        if (live == nullptr) {
            live = new std::unordered_map<void *, std::thread::id>;
        }
        live->emplace(block, std::this_thread::get_id());
    }
    return block;
}

extern "C" void __wrap_free(void *block) {
    if (block != nullptr) {
        std::lock_guard<std::mutex> lock(liveMutex);
        if (live != nullptr) {
            // Erased before the real free: afterwards another thread could get the same address,
            // and its new entry would be lost.
            live->erase(block);
        }
    }
    __real_free(block);
}

namespace allochooks {

void failMalloc(size_t index) {
    armed = true;
    failed = false;
    untilFailure = index;
}

bool mallocFailed() {
    bool result = failed;
    failed = false;
    armed = false;
    return result;
}

long liveBlocks() {
    std::lock_guard<std::mutex> lock(liveMutex);
    long count = 0;
    if (live != nullptr) {
        for (const auto &entry : *live) {
            count += entry.second == std::this_thread::get_id();
        }
    }
    return count;
}

}  // namespace allochooks
