// Threads of the real VM, each attached with an environment of its own,
// racing the first fill of the caches.
#include "jniTest.h"

#include "nativeUtils.h"

#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Threads = JniTest;

// Threads that race the first fill of the caches all convert correctly, in
// both directions, and the VM sees nothing wrong.
TEST_F(Threads, RacingTheFirstFillAllConvert) {
    REQUIRE_COLD_CACHES();
    constexpr int kThreads = 8;
    JavaVM *vmHandle = nullptr;
    ASSERT_EQ(vm.jni()->GetJavaVM(&vmHandle), 0);
    std::atomic<int> ready{0};
    std::atomic<int> correct{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            JNIEnv *env = nullptr;
            if (vmHandle->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK) {
                return;
            }
            env->PushLocalFrame(16);
            std::string text = "/thread/" + std::to_string(t);
            jstring input = env->NewStringUTF(text.c_str());
            ++ready;
            while (ready.load() < kThreads) {
            }
            jstring made = getJstring(env, text.c_str());
            bool ok = !env->ExceptionCheck() && made != nullptr;
            char *chars = getNativeChars(env, ok ? made : input);
            ok = ok && !env->ExceptionCheck() && chars != nullptr && text == chars;
            free(chars);
            correct += ok ? 1 : 0;
            env->PopLocalFrame(nullptr);
            vmHandle->DetachCurrentThread();
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(correct.load(), kThreads);
}

}  // namespace
