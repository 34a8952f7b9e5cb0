// The VM-free environment for the shared JNI tests: a fake JNIEnv (fakeJni.h)
// with its discipline checks, allocations seen through --wrap, and each test
// body run in a child process so that the library's caches start empty.
#ifndef NATIVEUTILS_TESTS_FAKE_VM_H
#define NATIVEUTILS_TESTS_FAKE_VM_H

#include "fakeJni.h"
#include "support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vmFree {

class FakeVm {
public:
    // Strings are bytes as given: any byte sequence passes.
    static constexpr bool kPlainBytes = true;
    static constexpr const char *kThrownByGetBytes = "java.lang.IllegalStateException";
    static constexpr bool kFreshLibraryEachBody = true;
    static constexpr bool kSeesOnlyTheLibrarysBlocks = true;
    static constexpr bool kCountsLocalReferences = true;

    void setUp() { env_.reset(new fakejni::Env); }
    void tearDown() {
        if (env_ != nullptr) {
            EXPECT_TRUE(env_->violations().empty()) << vmFree::joined(env_->violations());
        }
        env_.reset();
    }

    JNIEnv *jni() { return env_->jni(); }
    jclass nativeUtilsClass() { return env_->nativeUtilsClass(); }
    jstring string(const std::string &bytes) { return env_->newString(bytes); }
    std::string bytesOf(jobject string) { return env_->bytesOf(string); }
    // A string of UTF-16 text in the fake's charset of plain bytes, which
    // carries U+0000 to U+00FF as one byte and puts '?' for any other unit.
    jstring utf16String(const std::u16string &text) {
        std::string bytes;
        for (char16_t unit : text) {
            bytes.push_back(unit <= 0xFF ? char(static_cast<unsigned char>(unit)) : '?');
        }
        return env_->newStringEncoded(text, bytes);
    }

    // Runs `call` on the calling thread with an environment of its own, in a
    // native frame: the bytes of the string it answers, "(null)" for null.
    std::string callOnThisThread(const std::function<jobject(JNIEnv *)> &call) {
        fakejni::Env env;
        env.enterNative();
        jobject answer = call(env.jni());
        std::string bytes = answer == nullptr ? "(null)" : env.bytesOf(answer);
        env.leaveNative(answer);
        EXPECT_TRUE(env.violations().empty()) << vmFree::joined(env.violations());
        return bytes;
    }

    void enterNative(int = 16) { env_->enterNative(); }
    int peakFrameLocals() const { return env_->peakFrameLocals(); }
    // The result passes to the caller's frame; its reference there is returned.
    jobject leaveNative(jobject result) {
        env_->leaveNative(result);
        return result;
    }

    void record() {
        env_->clearTrace();
        env_->arm(faults::Arming());
        describedBefore_ = env_->described().size();
    }
    void arm(const faults::Arming &arming) {
        record();
        env_->arm(arming);
    }
    void stopRecording() { env_->disarm(); }
    const std::vector<faults::Call> &calls() const { return env_->calls(); }
    const faults::Trigger &trigger() const { return env_->trigger(); }

    std::string takeException() {
        std::string pending = env_->pendingExceptionClass();
        env_->clearException();
        return pending;
    }
    std::string described() { return env_->described().substr(describedBefore_); }
    std::vector<std::string> problems() { return env_->violations(); }

    // Every body runs in a child of its own: the caches are always cold.
    bool cachesMayBeWarm() const { return false; }
    template <typename Body>
    void isolated(Body body) {
        EXPECT_EQ(0, vmFree::runInChild([&] {
            setUp();
            body();
            tearDown();
        }));
    }

    // The same for a body that answers a status: the child's exit status,
    // 1 when a check failed in it.
    template <typename Body>
    int isolatedStatus(Body body) {
        return vmFree::childStatus([&] {
            setUp();
            int status = body();
            tearDown();
            return status;
        });
    }

    fakejni::Env &fake() { return *env_; }

private:
    std::unique_ptr<fakejni::Env> env_;
    size_t describedBefore_ = 0;
};

}  // namespace vmFree

#endif
