// What only the VM-free environment can see of the string bridge and the
// entries: a second environment finding the caches filled, getBytes
// throwing at each conversion of each entry with every later call failed
// too, each malloc refused in turn, and the global references racing
// threads make. Every test calls the library only in a child process, so
// each starts with empty caches.
#include "allocRecord.h"
#include "entryTable.h"
#include "fakeJni.h"
#include "scratchTree.h"
#include "support.h"

#include "nativeUtils.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using fakejni::Env;
using fakejni::Fn;
using vmFree::runInChild;

// --- Caches ------------------------------------------------------------------

// Once one environment filled the three caches, a second one, as another
// thread has, converts both ways without a lookup or a global reference.
TEST(Caches, ASecondEnvironmentFindsThemFilled) {
    EXPECT_EQ(0, runInChild([] {
        Env env;
        jstring string = env.newString("path");
        env.enterNative();
        free(getNativeChars(env.jni(), string));
        jstring made = getJstring(env.jni(), "text");
        env.leaveNative(made);
        EXPECT_EQ(env.calls(Fn::GetMethodID), 2);
        EXPECT_EQ(env.calls(Fn::FindClass), 1);
        EXPECT_EQ(Env::globalRefsMade(), 1);

        std::thread other([] {
            Env second;
            jstring path = second.newString("path");
            second.enterNative();
            char *chars = getNativeChars(second.jni(), path);
            jstring made = getJstring(second.jni(), "text");
            second.leaveNative(made);
            EXPECT_STREQ(chars, "path");
            EXPECT_EQ(second.bytesOf(made), "text");
            free(chars);
            EXPECT_EQ(second.calls(Fn::GetMethodID) + second.calls(Fn::FindClass), 0);
            EXPECT_DISCIPLINE(second);
        });
        other.join();
        EXPECT_EQ(Env::globalRefsMade(), 1);
        EXPECT_DISCIPLINE(env);
    }));
}

// --- getBytes throwing --------------------------------------------------------

struct Thrown {
    const char *name;
    const char *kind;     // how getBytes fails: its own exception, or an Error of the VM
    const char *pending;  // what the caller receives; "" when it is described and cleared
};

void PrintTo(const Thrown &row, std::ostream *out) { *out << row.name; }

class GetBytesThrows : public ::testing::TestWithParam<Thrown> {};

// The calls a conversion makes once getBytes has thrown, at most.
constexpr size_t kCallsAfterAThrow = 10;

// One call of an entry on the tree inside a native frame, its answer as
// text; what the call added to the tree is in `added`, and removed again.
std::string callEntry(Env &env, const entries::Entry &entry, const scratch::Tree &tree,
                      entries::Value *value = nullptr, std::vector<std::string> *added = nullptr) {
    entries::Arguments arguments;
    arguments.first = entry.paths[0] != nullptr ? env.newString(tree / entry.paths[0]) : nullptr;
    arguments.second = entry.paths[1] != nullptr ? env.newString(tree / entry.paths[1]) : nullptr;
    mode_t mask = umask(0);
    umask(mask);
    arguments.mask = jint(mask);
    env.enterNative();
    entries::Value answered = entry.call(env.jni(), nullptr, arguments);
    std::string answer = !answered.isReference          ? std::to_string(answered.number)
                         : answered.reference == nullptr ? "null"
                                                         : '"' + env.bytesOf(answered.reference) + '"';
    env.leaveNative(answered.isReference ? answered.reference : nullptr);
    if (added != nullptr) {
        *added = tree.additions();
    }
    scratch::removeTree(tree / "new");
    if (value != nullptr) {
        *value = answered;
    }
    return answer;
}

// For every getBytes call of every entry: an Error stays pending
// undescribed, an exception of the string's own is described and cleared.
// Each call after the throw is then failed in turn as well: only the lookup
// of the Error class can fail, and the error it raises is what stays.
TEST_P(GetBytesThrows, ErrorsStayPendingExceptionsAreDescribed) {
    const Thrown &row = GetParam();
    for (const entries::Entry &entry : entries::table()) {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        int status = runInChild([&] {
            Env env;
            callEntry(env, entry, tree);  // fills the caches
            env.clearTrace();
            ASSERT_EQ(callEntry(env, entry, tree), entry.expected(tree.path()));
            const std::vector<Fn> calls = env.trace();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), Fn::CallObjectMethod), entry.strings) << entry.name;
            int earlier = 0;
            for (size_t getBytes = 0; getBytes < calls.size(); ++getBytes) {
                if (calls[getBytes] != Fn::CallObjectMethod) {
                    continue;
                }
                int lookupsFailed = 0;
                // later == getBytes: getBytes alone goes wrong.
                for (size_t later = getBytes; later <= getBytes + kCallsAfterAThrow; ++later) {
                    int described = env.describedExceptions();
                    faults::Arming arming;
                    arming.mode = faults::Arming::Mode::Index;
                    arming.index = getBytes;
                    arming.named = &faults::kind(row.kind);
                    env.arm(arming);
                    if (later != getBytes) {
                        env.add(faults::Arming{faults::Arming::Mode::Index, nullptr, 0, later, false});
                    }
                    allocRecord::startRecording();
                    std::vector<std::string> added;
                    std::string answer = callEntry(env, entry, tree, nullptr, &added);
                    allocRecord::stopRecording();
                    const std::vector<Fn> struck = env.trigger().struckCalls();
                    SCOPED_TRACE(std::string(entry.name) + ", getBytes at call " + std::to_string(getBytes) +
                                 ", call " + std::to_string(later) + " armed too");
                    ASSERT_FALSE(struck.empty());
                    EXPECT_EQ(struck.front(), Fn::CallObjectMethod);
                    EXPECT_EQ(answer, entry.failure.isReference ? "null" : std::to_string(entry.failure.number));
                    if (struck.size() > 1) {
                        ++lookupsFailed;
                        EXPECT_EQ(struck, (std::vector<Fn>{Fn::CallObjectMethod, Fn::FindClass}));
                        EXPECT_EQ(env.pendingExceptionClass(), "java.lang.OutOfMemoryError");
                    } else {
                        EXPECT_EQ(env.pendingExceptionClass(), row.pending);
                    }
                    EXPECT_EQ(env.describedExceptions() - described, env.exceptionPending() ? 0 : 1);
                    // Two for the conversion, beside the class each earlier one leaves.
                    EXPECT_LE(env.peakFrameLocals(), 2 + earlier);
                    EXPECT_EQ(allocRecord::live(), 0) << "a block was not released";
                    EXPECT_EQ(added, std::vector<std::string>()) << "the failed call changed the tree";
                    EXPECT_DISCIPLINE(env);
                    env.clearException();
                }
                EXPECT_EQ(lookupsFailed, 1) << entry.name << ": the Error class was not looked up once";
                ++earlier;
            }
            // The library keeps nothing of it: the next call works.
            env.disarm();
            EXPECT_EQ(callEntry(env, entry, tree), entry.expected(tree.path()));
            EXPECT_DISCIPLINE(env);
        });
        EXPECT_EQ(status, 0) << entry.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, GetBytesThrows,
                         ::testing::Values(Thrown{"ItsOwnException", "GetBytesThrows", ""},
                                           Thrown{"VirtualMachineError", "GetBytesThrowsError",
                                                  "java.lang.OutOfMemoryError"}),
                         [](const ::testing::TestParamInfo<Thrown> &info) { return std::string(info.param.name); });

// --- malloc failing ----------------------------------------------------------

constexpr int kNoSuchBlock = 3;
constexpr size_t kGroupLookupBufferSize = 16768;

// A group entry's answer when the group database is not asked: the ID as
// decimal text, of the tree's file or of the process.
std::string groupNumberAnswer(const entries::Entry &entry, const scratch::Tree &tree) {
    gid_t gid = getgid();
    struct stat status;
    if (std::string(entry.name) == "getFileGroup" && lstat((tree.path() + "/file").c_str(), &status) == 0) {
        gid = status.st_gid;
    }
    return '"' + std::to_string(int(gid)) + '"';
}

TEST(MallocFails, EachBlockInTurnGivesTheFailureResultWithNothingPending) {
    for (const entries::Entry &entry : entries::table()) {
        int refused = 0;
        for (size_t k = 0; k < 16; ++k) {
            int status = vmFree::childStatus([&] {
                scratch::Tree tree;
                EXPECT_EQ(tree.problem(), "");
                Env env;
                allocRecord::startRecording();
                allocRecord::failNth(k);
                entries::Value value;
                std::vector<std::string> added;
                std::string answer = callEntry(env, entry, tree, &value, &added);
                allocRecord::stopRecording();
                if (!allocRecord::refused()) {
                    EXPECT_EQ(answer, entry.expected(tree.path()));
                    return kNoSuchBlock;
                }
                SCOPED_TRACE(std::string(entry.name) + ", block " + std::to_string(k) + " refused");
                if (allocRecord::refusedSize() == kGroupLookupBufferSize) {
                    EXPECT_EQ(answer, groupNumberAnswer(entry, tree)) << "no room for the lookup: the number answers";
                } else {
                    EXPECT_TRUE(entries::isFailure(entry, value)) << answer;
                }
                EXPECT_FALSE(env.exceptionPending()) << env.pendingExceptionClass();
                EXPECT_EQ(allocRecord::live(), 0) << "a block was not released";
                EXPECT_EQ(added, std::vector<std::string>()) << "the refused call changed the tree";
                EXPECT_DISCIPLINE(env);
                return 0;
            });
            if (status == kNoSuchBlock) {
                break;
            }
            EXPECT_EQ(status, 0) << entry.name << " block " << k;
            ++refused;
        }
        printf("%s: %d mallocs refused in turn\n", entry.name, refused);
        // Every conversion of a Java string allocates its native string, and
        // a group lookup its buffer.
        const bool looksUpAGroup = std::string(entry.name) == "getEffectiveGroup";
        EXPECT_EQ(refused > 0, entry.strings > 0 || looksUpAGroup) << entry.name << ": " << refused << " blocks refused";
    }
}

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
        int status = vmFree::childStatus([=] {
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
