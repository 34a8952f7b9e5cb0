// Threads of the real VM, each attached with an environment of its own,
// racing the first fill of the caches.
#include "jniTest.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "nativeUtils.h"
#include "privateMounts.h"
#include "scratchTree.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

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

// The process's resident size in bytes.
long residentBytes() {
    long pages = 0, resident = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
        resident = -1;
    }
    if (statm != nullptr) {
        fclose(statm);
    }
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

// A group entry of `members` names of 7 letters: 240,000 of them make a line
// of 1.9 MB, named only from the largest lookup buffer on.
std::string entryOfShortNames(const std::string &name, gid_t gid, int members) {
    std::string line = name + ":x:" + std::to_string(gid) + ":";
    char member[16];
    for (int i = 0; i < members; ++i) {
        snprintf(member, sizeof member, "%su%06d", i > 0 ? "," : "", i);
        line += member;
    }
    return line;
}

// Threads that each name a very long group once and end leave no lookup
// buffer resident: the process holds about what it held after the first
// call. Where each thread's malloc arena kept its freed buffer, 64 threads
// kept some 250 MB.
TEST_F(Threads, LongGroupLookupsLeaveNoMemoryBehind) {
    constexpr int kThreads = 64;
    constexpr gid_t kGid = 54200;
    constexpr long kMostKept = 32L << 20;
    if (geteuid() != 0) {
        GTEST_SKIP() << "not root: cannot bind a group file over /etc/group or take another real group";
    }
    scratch::Tree scratch;
    ASSERT_EQ(scratch.problem(), "");
    privateMounts::GroupFile groups(scratch / "group", "root:x:0:\n" + entryOfShortNames("long", kGid, 240000) + "\n");
    if (!groups.problem().empty()) {
        GTEST_SKIP() << groups.problem();
    }
    JavaVM *vmHandle = nullptr;
    ASSERT_EQ(vm.jni()->GetJavaVM(&vmHandle), 0);
    // Each thread, started from this one, shares its group file.
    auto nameTheGroup = [&](JNIEnv *env) -> std::string {
        if (!privateMounts::setThreadRealGid(kGid)) {
            return "(cannot take the group)";
        }
        env->PushLocalFrame(4);
        jstring name = Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(env, nullptr);
        std::string answer = "(null)";
        if (name != nullptr) {  // an ASCII name: its modified UTF-8 is its bytes
            answer.assign(size_t(env->GetStringUTFLength(name)), '\0');
            env->GetStringUTFRegion(name, 0, env->GetStringLength(name), &answer[0]);
        }
        env->PopLocalFrame(nullptr);
        return answer;
    };
    std::string first;
    std::thread([&] {
        JNIEnv *env = nullptr;
        if (vmHandle->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) == JNI_OK) {
            first = nameTheGroup(env);
            vmHandle->DetachCurrentThread();
        }
    }).join();
    ASSERT_EQ(first, "long");
    long afterOne = residentBytes();
    std::atomic<int> ready{0}, named{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            JNIEnv *env = nullptr;
            if (vmHandle->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK) {
                return;
            }
            ++ready;
            while (ready.load() < kThreads) {
            }
            named += nameTheGroup(env) == "long" ? 1 : 0;
            vmHandle->DetachCurrentThread();
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    long afterMany = residentBytes();
    printf("resident after one lookup %ld KiB, after %d threads' %ld KiB: %+ld KiB\n", afterOne >> 10, kThreads,
           afterMany >> 10, (afterMany - afterOne) >> 10);
    EXPECT_EQ(named.load(), kThreads);
    ASSERT_GT(afterOne, 0);
    EXPECT_LT(afterMany - afterOne, kMostKept) << "the threads' lookups left memory behind";
}

}  // namespace
