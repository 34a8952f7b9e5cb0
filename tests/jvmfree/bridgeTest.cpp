// The string bridge and the frame every entry follows, seen through the
// test environment: conversions, caches, each JNI call failing in turn,
// malloc failing, and threads racing the first fill. Every test calls the
// library only in a child process, so each starts with empty caches.
#include "allocHooks.h"
#include "fakeJni.h"
#include "support.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "nativeUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using fakejni::Env;
using fakejni::Fault;
using fakejni::Fn;
using jvmfree::Answer;
using jvmfree::describe;
using jvmfree::entryCases;
using jvmfree::EntryCase;
using jvmfree::runInChild;
using jvmfree::Scratch;

bool convertsAString(const std::string &name) {
    static const std::set<std::string> withoutStrings = {"getJstring", "isAdministrator", "getUmask", "setUmask",
                                                         "getEffectiveGroup"};
    return withoutStrings.count(name) == 0;
}

// --- Conversions -------------------------------------------------------------

const std::vector<std::string> &byteStrings() {
    static const std::vector<std::string> strings = {
        std::string(),
        "plain",
        std::string("zero\0inside", 11),
        "\xff\xfe\x80 not UTF-8",
        std::string(70000, 'x'),
    };
    return strings;
}

TEST(Conversion, GetNativeCharsKeepsEveryByteAndLeavesOnlyTheClassReference) {
    EXPECT_EQ(0, runInChild([] {
        Env env;
        for (const std::string &bytes : byteStrings()) {
            SCOPED_TRACE("length " + std::to_string(bytes.size()));
            jstring string = env.newString(bytes);
            env.clearTrace();
            env.enterNative();
            char *chars = getNativeChars(env.jni(), string);
            env.leaveNative(nullptr);
            ASSERT_NE(chars, nullptr);
            EXPECT_EQ(0, memcmp(chars, bytes.c_str(), bytes.size() + 1));
            free(chars);
            EXPECT_EQ(env.calls(Fn::GetObjectClass), 1);
            EXPECT_LE(env.peakFrameLocals(), 2);
            EXPECT_FALSE(env.exceptionPending());
        }
        EXPECT_DISCIPLINE(env);
    }));
}

TEST(Conversion, GetJstringTakesTheBytesBeforeTheFirstZero) {
    EXPECT_EQ(0, runInChild([] {
        Env env;
        for (const std::string &bytes : byteStrings()) {
            SCOPED_TRACE("length " + std::to_string(bytes.size()));
            env.enterNative();
            jstring string = getJstring(env.jni(), bytes.c_str());
            env.leaveNative(string);
            ASSERT_NE(string, nullptr);
            EXPECT_EQ(env.bytesOf(string), std::string(bytes.c_str()));
            EXPECT_LE(env.peakFrameLocals(), 3);  // the array, the class while found, the string
        }
        EXPECT_DISCIPLINE(env);
    }));
}

TEST(Conversion, NullStringAsksNothingOfTheVirtualMachine) {
    EXPECT_EQ(0, runInChild([] {
        Env env;
        env.enterNative();
        EXPECT_EQ(getNativeChars(env.jni(), nullptr), nullptr);
        JNIEnv *jni = env.jni();
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(jni, nullptr, nullptr), 0);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(jni, nullptr, nullptr), nullptr);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(jni, nullptr, nullptr), -1);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(jni, nullptr, nullptr), nullptr);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(jni, nullptr, nullptr, nullptr), -1);
        env.leaveNative(nullptr);
        // createSymlink asks whether its first, null, conversion left an exception.
        EXPECT_EQ(env.trace(), std::vector<Fn>{Fn::ExceptionCheck});
        EXPECT_FALSE(env.exceptionPending());
        EXPECT_DISCIPLINE(env);
    }));
}

// --- Caches ------------------------------------------------------------------

TEST(Caches, EachIsLookedUpOnceAndOnlyByItsOwnFunction) {
    EXPECT_EQ(0, runInChild([] {
        Env env;
        jstring string = env.newString("path");
        for (int i = 0; i < 3; ++i) {
            env.enterNative();
            free(getNativeChars(env.jni(), string));
            env.leaveNative(nullptr);
        }
        EXPECT_EQ(env.calls(Fn::GetMethodID), 1);
        EXPECT_EQ(env.calls(Fn::FindClass), 0);
        EXPECT_EQ(Env::globalRefsMade(), 0);

        env.clearTrace();
        for (int i = 0; i < 3; ++i) {
            env.enterNative();
            jstring made = getJstring(env.jni(), "text");
            env.leaveNative(made);
            EXPECT_EQ(env.bytesOf(made), "text");
        }
        EXPECT_EQ(env.calls(Fn::FindClass), 1);
        EXPECT_EQ(env.calls(Fn::NewGlobalRef), 1);
        EXPECT_EQ(env.calls(Fn::GetMethodID), 1);
        EXPECT_EQ(Env::globalRefsMade(), 1);

        // Once filled, each direction is one capacity check and one region copy.
        env.clearTrace();
        env.enterNative();
        free(getNativeChars(env.jni(), string));
        EXPECT_EQ(env.trace(), (std::vector<Fn>{Fn::EnsureLocalCapacity, Fn::GetObjectClass, Fn::CallObjectMethod,
                                                Fn::ExceptionOccurred, Fn::GetArrayLength, Fn::GetByteArrayRegion,
                                                Fn::DeleteLocalRef}));
        env.clearTrace();
        jstring made = getJstring(env.jni(), "text");
        env.leaveNative(made);
        EXPECT_EQ(env.trace(), (std::vector<Fn>{Fn::EnsureLocalCapacity, Fn::NewByteArray, Fn::SetByteArrayRegion,
                                                Fn::NewObject, Fn::DeleteLocalRef}));

        // A second environment, as another thread would have, finds all three filled.
        std::thread other([] {
            Env second;
            jstring path = second.newString("path");
            second.enterNative();
            free(getNativeChars(second.jni(), path));
            jstring made = getJstring(second.jni(), "text");
            second.leaveNative(made);
            EXPECT_EQ(second.calls(Fn::GetMethodID) + second.calls(Fn::FindClass), 0);
            EXPECT_DISCIPLINE(second);
        });
        other.join();
        EXPECT_DISCIPLINE(env);
    }));
}

// --- Each JNI call failing in turn ------------------------------------------

constexpr int kNotFailable = 4;

class EachCallFails : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

// Records nothing up front: the child for index k arms the k-th call and
// reports when the entry makes fewer calls than that.
TEST_P(EachCallFails, FailureResultNothingLeftAndTheNextCallWorks) {
    const EntryCase &c = entryCases()[std::get<0>(GetParam())];
    const bool warm = std::get<1>(GetParam());
    Scratch scratch;
    int struck = 0;
    int calls = 0;
    for (size_t k = 0; k < 64; ++k) {
        int status = jvmfree::childStatus([&] {
            Env env;
            if (warm) {
                c.prepare(scratch);
                EXPECT_EQ(c.call(env, scratch), c.expected(scratch));
            }
            c.prepare(scratch);
            env.clearTrace();
            long blocks = allochooks::liveBlocks();
            env.armFault(k, Fault::Realistic);
            Answer answer = c.call(env, scratch);
            if (env.trace().size() <= k) {
                return jvmfree::kNoSuchCall;
            }
            Fn at;
            if (!env.faultStruck(&at)) {
                EXPECT_EQ(answer, c.expected(scratch));
                EXPECT_DISCIPLINE(env);
                return kNotFailable;
            }
            SCOPED_TRACE(std::string(c.name) + (warm ? " (warm)" : " (cold)") + ", call " + std::to_string(k) +
                         ": " + fakejni::fnName(at) + " fails");
            EXPECT_EQ(answer, c.failure) << describe(answer);
            const bool vmRaises = at != Fn::CallObjectMethod && at != Fn::NewGlobalRef;
            EXPECT_EQ(env.exceptionPending(), vmRaises) << env.pendingExceptionClass();
            EXPECT_EQ(env.describedExceptions(), at == Fn::CallObjectMethod ? 1 : 0);
            EXPECT_EQ(allochooks::liveBlocks(), blocks);
            EXPECT_TRUE(c.untouched(scratch));
            EXPECT_DISCIPLINE(env);

            // The exception reaches Java; the next call repeats whatever lookup failed.
            env.clearException();
            c.prepare(scratch);
            EXPECT_EQ(c.call(env, scratch), c.expected(scratch));
            EXPECT_DISCIPLINE(env);
            return 0;
        });
        if (status == jvmfree::kNoSuchCall) {
            break;
        }
        EXPECT_TRUE(status == 0 || status == kNotFailable) << c.name << " call " << k << ": child status " << status;
        struck += status == 0;
        ++calls;
    }
    printf("%s (%s): %d JNI calls, %d of them failed in turn\n", c.name, warm ? "warm" : "cold", calls, struck);
    if (c.hasFailure) {
        EXPECT_GT(struck, 0) << c.name << " made no call that can fail";
    } else {
        EXPECT_EQ(struck, 0) << c.name << " calls into the virtual machine";
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<size_t, bool>> &info) {
    return std::string(entryCases()[std::get<0>(info.param)].name) + (std::get<1>(info.param) ? "_warm" : "_cold");
}

INSTANTIATE_TEST_SUITE_P(AllEntries, EachCallFails,
                         ::testing::Combine(::testing::Range<size_t>(0, entryCases().size()), ::testing::Bool()),
                         caseName);

// --- getBytes throwing --------------------------------------------------------

struct Thrown {
    const char *name;
    Fault fault;          // at getBytes: Throw, the string's own exception; Fail, an OutOfMemoryError
    const char *pending;  // what the caller receives; "" when it is described and cleared
};

void PrintTo(const Thrown &row, std::ostream *out) { *out << row.name; }

class GetBytesThrows : public ::testing::TestWithParam<Thrown> {};

// The calls a conversion makes once getBytes has thrown, at most.
constexpr size_t kCallsAfterAThrow = 10;

// For every getBytes call of every entry: an Error stays pending
// undescribed, an exception of the string's own is described and cleared.
// Each call after the throw is then failed in turn as well: only the lookup
// of the Error class can fail, and the error it raises is what stays.
TEST_P(GetBytesThrows, ErrorsStayPendingExceptionsAreDescribed) {
    const Thrown &row = GetParam();
    for (const EntryCase &c : entryCases()) {
        Scratch scratch;
        int status = runInChild([&] {
            Env env;
            c.prepare(scratch);
            c.call(env, scratch);  // fills the caches
            c.prepare(scratch);
            env.clearTrace();
            ASSERT_EQ(c.call(env, scratch), c.expected(scratch));
            const std::vector<Fn> calls = env.trace();
            const int conversions = std::string(c.name) == "createSymlink" ? 2 : convertsAString(c.name) ? 1 : 0;
            EXPECT_EQ(std::count(calls.begin(), calls.end(), Fn::CallObjectMethod), conversions) << c.name;
            int earlier = 0;
            for (size_t getBytes = 0; getBytes < calls.size(); ++getBytes) {
                if (calls[getBytes] != Fn::CallObjectMethod) {
                    continue;
                }
                int lookupsFailed = 0;
                // later == getBytes: getBytes alone goes wrong.
                for (size_t later = getBytes; later <= getBytes + kCallsAfterAThrow; ++later) {
                    c.prepare(scratch);
                    long blocks = allochooks::liveBlocks();
                    int described = env.describedExceptions();
                    env.armFault(getBytes, row.fault);
                    if (later != getBytes) {
                        env.addFault(later, Fault::Realistic);
                    }
                    Answer answer = c.call(env, scratch);
                    const std::vector<Fn> struck = env.struckAt();
                    SCOPED_TRACE(std::string(c.name) + ", getBytes at call " + std::to_string(getBytes) +
                                 ", call " + std::to_string(later) + " armed too");
                    ASSERT_FALSE(struck.empty());
                    EXPECT_EQ(struck.front(), Fn::CallObjectMethod);
                    EXPECT_EQ(answer, c.failure) << describe(answer);
                    if (struck.size() > 1) {
                        ++lookupsFailed;
                        EXPECT_EQ(struck, (std::vector<Fn>{Fn::CallObjectMethod, Fn::FindClass}));
                        EXPECT_EQ(env.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
                    } else {
                        EXPECT_EQ(env.pendingExceptionClass(), row.pending);
                    }
                    EXPECT_EQ(env.describedExceptions() - described, env.exceptionPending() ? 0 : 1);
                    // Two for the conversion, beside the class each earlier one leaves.
                    EXPECT_LE(env.peakFrameLocals(), 2 + earlier);
                    EXPECT_EQ(allochooks::liveBlocks(), blocks);
                    EXPECT_TRUE(c.untouched(scratch));
                    EXPECT_DISCIPLINE(env);
                    env.clearException();
                }
                EXPECT_EQ(lookupsFailed, 1) << c.name << ": the Error class was not looked up once";
                ++earlier;
            }
            // The library keeps nothing of it: the next call works.
            env.disarm();
            c.prepare(scratch);
            EXPECT_EQ(c.call(env, scratch), c.expected(scratch));
            EXPECT_DISCIPLINE(env);
        });
        EXPECT_EQ(status, 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, GetBytesThrows,
                         ::testing::Values(Thrown{"ItsOwnException", Fault::Throw, ""},
                                           Thrown{"VirtualMachineError", Fault::Fail, "java/lang/OutOfMemoryError"}),
                         [](const ::testing::TestParamInfo<Thrown> &info) { return std::string(info.param.name); });

// --- malloc failing ----------------------------------------------------------

TEST(MallocFails, EachBlockInTurnGivesTheFailureResultWithNothingPending) {
    for (const EntryCase &c : entryCases()) {
        Scratch scratch;
        int refused = 0;
        for (size_t k = 0; k < 16; ++k) {
            int status = jvmfree::childStatus([&] {
                Env env;
                c.prepare(scratch);
                long blocks = allochooks::liveBlocks();
                allochooks::failMalloc(k);
                Answer answer = c.call(env, scratch);
                if (!allochooks::mallocFailed()) {
                    EXPECT_EQ(answer, c.expected(scratch));
                    return jvmfree::kNoSuchCall;
                }
                SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(k) + " refused");
                EXPECT_EQ(answer, c.failure) << describe(answer);
                EXPECT_FALSE(env.exceptionPending());
                EXPECT_EQ(allochooks::liveBlocks(), blocks);
                EXPECT_TRUE(c.untouched(scratch));
                EXPECT_DISCIPLINE(env);
                return 0;
            });
            if (status == jvmfree::kNoSuchCall) {
                break;
            }
            EXPECT_EQ(status, 0) << c.name << " block " << k;
            ++refused;
        }
        printf("%s: %d mallocs refused in turn\n", c.name, refused);
        // Every conversion of a Java string allocates its native string.
        EXPECT_EQ(refused > 0, convertsAString(c.name)) << c.name << ": " << refused << " blocks refused";
    }
}

TEST(MallocFails, NoBlockForTheParentPathGivesNotALink) {
    EXPECT_EQ(0, runInChild([] {
        ASSERT_EQ(GetLinkType("/proc"), NATIVEUTILS_MOUNT_POINT);
        allochooks::failMalloc(0);
        EXPECT_EQ(GetLinkType("/proc"), NATIVEUTILS_NOT_A_LINK);
        EXPECT_TRUE(allochooks::mallocFailed());
    }));
}

// --- createSymlink and a pending exception -----------------------------------

struct SymlinkCase {
    const char *name;
    bool nullTarget;
    bool nullLink;
    size_t failIndex;  // the call to fail; SIZE_MAX for none
    Fault fault;
    std::vector<Fn> trace;  // empty: not checked
    int classLookups;       // GetObjectClass calls: one a conversion reached
    bool pendingAfter;
};

void PrintTo(const SymlinkCase &row, std::ostream *out) { *out << row.name; }

class SymlinkConversions : public ::testing::TestWithParam<SymlinkCase> {};

TEST_P(SymlinkConversions, SecondConversionOnlyWithoutAPendingException) {
    const SymlinkCase &row = GetParam();
    Scratch scratch;
    EXPECT_EQ(0, runInChild([&] {
        Env env;
        jstring target = row.nullTarget ? nullptr : env.newString("target");
        jstring link = row.nullLink ? nullptr : env.newString(scratch.at("link"));
        jstring warmUp = env.newString("x");
        // Fill the caches first, so the rows see the warm sequence of calls.
        env.enterNative();
        free(getNativeChars(env.jni(), warmUp));
        env.leaveNative(nullptr);
        env.clearTrace();
        long blocks = allochooks::liveBlocks();
        env.armFault(row.failIndex, row.fault);
        env.enterNative();
        jint result = Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(env.jni(), nullptr, target, link);
        env.leaveNative(nullptr);
        EXPECT_EQ(result, -1);
        if (!row.trace.empty()) {
            EXPECT_EQ(env.trace(), row.trace);
        }
        EXPECT_EQ(env.calls(Fn::GetObjectClass), row.classLookups);
        EXPECT_EQ(env.exceptionPending(), row.pendingAfter);
        EXPECT_EQ(allochooks::liveBlocks(), blocks);
        struct stat status;
        EXPECT_NE(lstat(scratch.at("link").c_str(), &status), 0);
        EXPECT_DISCIPLINE(env);
    }));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SymlinkConversions,
    ::testing::Values(
        // The link's conversion fails with an OutOfMemoryError pending: nothing more is asked.
        SymlinkCase{"LinkOutOfMemory", false, false, 0, Fault::Fail,
                    {Fn::EnsureLocalCapacity, Fn::ExceptionCheck}, 0, true},
        // getBytes throws for the link: described and cleared, so the target is still converted.
        SymlinkCase{"LinkGetBytesThrows", false, false, 2, Fault::Throw, {}, 2, false},
        // A null link leaves nothing pending: the target is converted and released.
        SymlinkCase{"NullLink", false, true, SIZE_MAX, Fault::None, {}, 1, false},
        // A null target after a good link: the link's string is released.
        SymlinkCase{"NullTarget", true, false, SIZE_MAX, Fault::None, {}, 1, false},
        // The target's conversion fails after the link's succeeded.
        SymlinkCase{"TargetOutOfMemory", false, false, 7, Fault::Fail, {}, 1, true}),
    [](const ::testing::TestParamInfo<SymlinkCase> &info) { return std::string(info.param.name); });

// --- Threads racing the first fill -------------------------------------------

// Each thread, with an environment of its own, converts both ways from a
// cold start; answers the global references made.
int race(int threads, bool rendezvous) {
    Env::setFindClassRendezvous(rendezvous ? threads : 0);
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            Env env;
            std::string bytes = "thread " + std::to_string(t);
            jstring string = env.newString(bytes);
            ready.fetch_add(1);
            while (ready.load() < threads) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 50; ++i) {
                env.enterNative();
                char *chars = getNativeChars(env.jni(), string);
                jstring made = chars != nullptr ? getJstring(env.jni(), chars) : nullptr;
                env.leaveNative(made);
                if (chars == nullptr || made == nullptr || env.bytesOf(made) != bytes) {
                    wrong.fetch_add(1);
                }
                free(chars);
            }
            if (env.calls(Fn::GetMethodID) > 2 || !env.violations().empty()) {
                wrong.fetch_add(1);
            }
            EXPECT_DISCIPLINE(env);
        });
    }
    for (std::thread &thread : pool) {
        thread.join();
    }
    Env::setFindClassRendezvous(0);
    EXPECT_EQ(wrong.load(), 0);
    return Env::globalRefsMade();
}

TEST(Race, GlobalReferencesNeverExceedTheThreadsThatRacedTheFirstFill) {
    constexpr int kThreads = 16;
    // All threads held in FindClass until each has found the cache empty:
    // the worst case, one reference each.
    EXPECT_EQ(0, runInChild([=] {
        int made = race(kThreads, true);
        EXPECT_GE(made, 1);
        EXPECT_LE(made, kThreads);
        printf("held at FindClass: %d threads made %d global references\n", kThreads, made);
        // Later threads find the cache filled and make none.
        EXPECT_EQ(race(kThreads, false), made);
    }));
    // Free-running starts.
    int most = 0;
    for (int run = 0; run < 10; ++run) {
        int status = jvmfree::childStatus([=] {
            int made = race(kThreads, false);
            EXPECT_LE(made, kThreads);
            EXPECT_GE(made, 1);
            return 10 + made;  // the count, for the parent
        });
        ASSERT_GE(status, 11) << "child status " << status;
        EXPECT_LE(status - 10, kThreads);
        most = std::max(most, status - 10);
    }
    printf("free-running: at most %d global references from %d threads, over 10 cold starts\n", most, kThreads);
}

}  // namespace
