// The base of the JNI tests written once and run in both environments: the
// binary that compiles them supplies `Environment` (environment.h), the real
// VM in tests/native/realVm, the fake JNIEnv in tests/native/vmFree. A test reaches the
// environment as `vm` and the library's entries through entryTable.h.
#ifndef NATIVEUTILS_TESTS_JNI_TEST_H
#define NATIVEUTILS_TESTS_JNI_TEST_H

#include "allocRecord.h"
#include "entryTable.h"
#include "environment.h"
#include "faults.h"
#include "scratchTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

// Armings of the fault model: the first call of a named kind after `skip`
// matching ones, or the call numbered `index` (from 0).
inline faults::Arming named(const faults::Kind &kind, int skip = 0) {
    faults::Arming arming;
    arming.mode = faults::Arming::Mode::Named;
    arming.named = &kind;
    arming.skip = skip;
    return arming;
}

inline faults::Arming callNumber(size_t index) {
    faults::Arming arming;
    arming.mode = faults::Arming::Mode::Index;
    arming.index = index;
    return arming;
}

// The most local references the current native frame held at once, in an
// environment that counts them (a real VM does not tell).
template <typename Vm>
void expectPeakLocalsAtMost(Vm &vm, int most, const char *what) {
    if constexpr (Vm::kCountsLocalReferences) {
        EXPECT_LE(vm.peakFrameLocals(), most) << what;
    }
}

class JniTest : public ::testing::Test {
protected:
    void SetUp() override { vm.setUp(); }
    void TearDown() override {
        EXPECT_EQ(vm.takeException(), "") << "the test left an exception pending";
        for (const std::string &problem : vm.problems()) {
            ADD_FAILURE() << problem;
        }
        vm.tearDown();
    }

    // An answer as text: null, a number, or a string's bytes in quotes.
    std::string text(const entries::Value &value) {
        if (!value.isReference) {
            return std::to_string(value.number);
        }
        return value.reference == nullptr ? "null" : '"' + vm.bytesOf(value.reference) + '"';
    }
    // The Java strings of an entry's usual call on `tree`.
    entries::Arguments argumentsFor(const entries::Entry &entry, const scratch::Tree &tree) {
        entries::Arguments arguments;
        arguments.first = entry.paths[0] != nullptr ? vm.string(tree / entry.paths[0]) : nullptr;
        arguments.second = entry.paths[1] != nullptr ? vm.string(tree / entry.paths[1]) : nullptr;
        arguments.mask = jint(currentMask());  // setUmask leaves the mask as it was
        return arguments;
    }
    static mode_t currentMask() {
        mode_t mask = umask(0);
        umask(mask);
        return mask;
    }
    // What the usual call of an entry answers on `tree`, as text.
    static std::string expectedText(const entries::Entry &entry, const scratch::Tree &tree) {
        return entry.expected(tree.path());
    }
    // One call inside a native frame, as the VM makes it; the answer as text.
    std::string callFramed(const entries::Entry &entry, jclass type, const entries::Arguments &arguments) {
        vm.enterNative();
        entries::Value value = entry.call(vm.jni(), type, arguments);
        std::string answer = text(value);  // read before the frame drops the reference
        vm.leaveNative(value.isReference ? value.reference : nullptr);
        return answer;
    }
    std::string failureText(const entries::Entry &entry) {
        return entry.failure.isReference ? "null" : std::to_string(entry.failure.number);
    }

    Environment vm;
};

// In a test that needs the library's caches empty: the real VM has them so
// only in the first test of its process (ctest runs each test alone).
#define REQUIRE_COLD_CACHES()                                                        \
    do {                                                                             \
        if (vm.cachesMayBeWarm()) {                                                  \
            GTEST_SKIP() << "needs a fresh library: run this test alone (ctest does)"; \
        }                                                                            \
    } while (0)

#endif
