// The process entries without a VM: they make no JNI call, so the tests here
// call them with null arguments from plain threads and child processes.
#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "privateMounts.h"
#include "scratchTree.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

jint getUmask() { return Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr); }

class UmaskProcess : public ::testing::Test {
protected:
    void SetUp() override {
        saved = umask(077);
        umask(saved);
    }
    void TearDown() override { umask(saved); }
    mode_t saved = 0;
};

// Reading the mask never leaves it at 0, even for an instant: files made
// meanwhile on another thread always get the mask. It runs until enough
// files were made while enough masks were read, however long that takes;
// the time limit only tells a machine too slow to tell apart from a verdict.
TEST_F(UmaskProcess, ReadingNeverExposesAZeroMask) {
    constexpr int kFiles = 1000;
    constexpr int kReads = 1000;
    constexpr auto kTooSlow = std::chrono::seconds(60);
    scratch::Tree dir;
    umask(077);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrongAnswers{0};
    std::thread reader([&] {
        while (!stop.load()) {
            if (getUmask() != 077) {
                ++wrongAnswers;
            }
            ++reads;
        }
    });
    int exposed = 0;
    int created = 0;
    int readsBefore = reads.load();
    auto limit = std::chrono::steady_clock::now() + kTooSlow;
    for (; created < kFiles || reads.load() - readsBefore < kReads; ++created) {
        if (std::chrono::steady_clock::now() > limit) {
            break;
        }
        std::string path = dir / std::to_string(created % 64);
        int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
        ASSERT_GE(fd, 0);
        struct stat status;
        fstat(fd, &status);
        close(fd);
        unlink(path.c_str());
        exposed += (status.st_mode & 077) != 0 ? 1 : 0;
    }
    int readMeanwhile = reads.load() - readsBefore;
    stop = true;
    reader.join();
    EXPECT_EQ(exposed, 0) << "of " << created << " files, some got group or other bits";
    EXPECT_EQ(wrongAnswers.load(), 0);
    ASSERT_TRUE(created >= kFiles && readMeanwhile >= kReads)
        << "the machine was too slow to tell: " << created << " files made and " << readMeanwhile
        << " masks read in " << kTooSlow.count() << " s, want " << kFiles << " and " << kReads;
}

// Where the thread's status file cannot be read, the two-call reading gives
// the same answer and puts the mask back. Runs in a child with /proc covered
// in a mount namespace of its own.
TEST_F(UmaskProcess, FallbackWithoutProcGivesTheSameAnswer) {
    std::string text = privateMounts::inChild([]() -> std::string {
        std::string why = privateMounts::enter();
        if (!why.empty() || mount("none", "/proc", "tmpfs", 0, "size=16k") != 0) {
            return "skip: no private mount namespace here: root may make one";
        }
        if (access("/proc/thread-self/status", R_OK) == 0) {
            return "fail: /proc/thread-self/status still readable";
        }
        for (mode_t mask : {mode_t(027), mode_t(0), mode_t(0777)}) {
            umask(mask);
            jint got = getUmask();
            mode_t after = umask(mask);
            if (got != jint(mask) || after != mask) {
                return "fail: mask " + std::to_string(mask) + " read as " + std::to_string(got) + ", left as " +
                       std::to_string(after);
            }
        }
        return "ok";
    });
    if (text.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << text;
    }
    EXPECT_EQ(text, "ok");
}

jint setUmask(jint mask) { return Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(nullptr, nullptr, mask); }

// Readers, one writer toggling the mask between 022 and 077 and one thread
// making directories, all at once, with the status file out of reach: every
// answer is a mask the writer set, its last one stays in force, and no
// directory gets a bit that both masks forbid (022). Each thread makes a
// fixed number of calls, started together. "ok", or what went wrong.
std::string raceOverTheMask(const std::string &dir, std::string (*firstReaderSetUp)()) {
    constexpr int kReaders = 4;
    constexpr int kReads = 20000;
    constexpr int kToggles = 20001;  // the last sets 077
    constexpr int kDirectories = 4000;
    int status = open("/proc/thread-self/status", O_RDONLY);
    if (status >= 0 && firstReaderSetUp == nullptr) {
        close(status);
        return "the status file can still be opened";
    }
    if (status >= 0) {
        close(status);
    }
    umask(022);
    std::atomic<int> waiting{kReaders + 2};
    auto startTogether = [&] {
        --waiting;
        while (waiting.load() > 0) {
        }
    };
    std::atomic<long> strangeReads{0}, strangeSets{0}, exposed{0}, failedDirectories{0};
    std::string readerProblem;
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            if (r == 0 && firstReaderSetUp != nullptr) {
                readerProblem = firstReaderSetUp();
            }
            startTogether();
            for (int i = 0; i < kReads; ++i) {
                jint mask = getUmask();
                strangeReads += mask != 022 && mask != 077 ? 1 : 0;
            }
        });
    }
    threads.emplace_back([&] {
        startTogether();
        for (int i = 0; i < kToggles; ++i) {
            jint before = setUmask(i % 2 == 0 ? 077 : 022);
            strangeSets += before != (i % 2 == 0 ? 022 : 077) ? 1 : 0;
        }
    });
    threads.emplace_back([&] {
        startTogether();
        std::string path = dir + "/d";
        for (int i = 0; i < kDirectories; ++i) {
            struct stat status;
            if (mkdir(path.c_str(), 0777) != 0 || stat(path.c_str(), &status) != 0 || rmdir(path.c_str()) != 0) {
                ++failedDirectories;
                continue;
            }
            exposed += (status.st_mode & 022) != 0 ? 1 : 0;
        }
    });
    for (std::thread &thread : threads) {
        thread.join();
    }
    mode_t last = umask(022);
    if (!readerProblem.empty()) {
        return "skip: " + readerProblem;
    }
    std::string problems;
    if (strangeReads > 0) {
        problems += std::to_string(strangeReads.load()) + " reads answered a mask nobody set; ";
    }
    if (strangeSets > 0) {
        problems += std::to_string(strangeSets.load()) + " changes answered a mask nobody set; ";
    }
    if (exposed > 0) {
        problems += std::to_string(exposed.load()) + " directories got group or other write; ";
    }
    if (failedDirectories > 0) {
        problems += std::to_string(failedDirectories.load()) + " directories could not be made; ";
    }
    if (last != 077) {
        problems += "the mask in force afterwards is " + std::to_string(last) + ", not 077 (63); ";
    }
    return problems.empty() ? "ok" : problems;
}

struct OutOfReach {
    const char *name;
    // Makes the thread's status file unreadable for this child; "" when done.
    std::string (*setUp)();
    // The same for the first reader alone, while the others read it.
    std::string (*firstReaderSetUp)();
};

std::string nothingToDo() { return ""; }

// Makes every open of the calling thread alone fail with EMFILE (a seccomp
// filter, which binds only the thread that installs it).
std::string noDescriptorForThisThread() {
#if defined(__x86_64__)
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
    };
    struct sock_fprog filter = {sizeof program / sizeof program[0], program};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        return std::string("cannot install a seccomp filter (") + strerror(errno) + "): root may";
    }
    return "";
#else
    return "the seccomp filter here is written for x86-64";
#endif
}

void PrintTo(const OutOfReach &row, std::ostream *out) { *out << row.name; }

class UmaskRace : public UmaskProcess, public ::testing::WithParamInterface<OutOfReach> {};

TEST_P(UmaskRace, NoMaskIsLostOrMadeUp) {
    scratch::Tree dir;
    ASSERT_EQ(dir.problem(), "");
    const OutOfReach &row = GetParam();
    std::string text = privateMounts::inChild([&]() -> std::string {
        std::string why = row.setUp();
        return why.empty() ? raceOverTheMask(dir.path(), row.firstReaderSetUp) : "skip: " + why;
    });
    if (text.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << text.substr(6);
    }
    EXPECT_EQ(text, "ok");
}

INSTANTIATE_TEST_SUITE_P(
    OutOfReach, UmaskRace,
    ::testing::Values(OutOfReach{"NoDescriptorLeft",
                                 [] {
                                     // A low limit, every descriptor under it taken.
                                     struct rlimit limit = {128, 128};
                                     if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                                         return std::string("cannot lower the descriptor limit");
                                     }
                                     while (open("/dev/null", O_RDONLY) >= 0) {
                                     }
                                     return errno == EMFILE ? std::string() : std::string("open failed otherwise");
                                 },
                                 nullptr},
                      OutOfReach{"NoProc",
                                 [] {
                                     std::string why = privateMounts::enter();
                                     if (why.empty() && umount2("/proc", MNT_DETACH) != 0) {
                                         why = std::string("cannot unmount /proc: ") + strerror(errno);
                                     }
                                     return why;
                                 },
                                 nullptr},
                      // The others read the status file meanwhile, and must
                      // never take the stand-in for the mask.
                      OutOfReach{"OneReaderWithoutDescriptors", nothingToDo, noDescriptorForThisThread}),
    [](const ::testing::TestParamInfo<OutOfReach> &info) { return std::string(info.param.name); });

// --- the lock under real-time priorities ------------------------------------

// The watchdog of a child that might wait for good: within ctest's limit of
// 60 s, so that the watchdog ends the child (ctest would leave it running,
// real-time threads and all) and says it hung.
constexpr int kWatchdogSeconds = 45;

// Sets the calling thread's policy and priority; "" when done, else why not.
std::string scheduleThisThread(int policy, int priority) {
    struct sched_param param = {};
    param.sched_priority = priority;
    if (sched_setscheduler(0, policy, &param) != 0) {
        return std::string("real-time priorities are refused here: ") + strerror(errno);
    }
    return "";
}

// Keeps the calling thread, and the threads it starts, on the processor it
// runs on now.
std::string pinToOneProcessor() {
    int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu < 0 ? 0 : cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        return std::string("cannot keep the threads on one processor: ") + strerror(errno);
    }
    return "";
}

// Hides the status files: getUmask then reads the mask by replacing it.
std::string hideProc() {
    std::string why = privateMounts::enter();
    if (why.empty() && mount("none", "/proc", "tmpfs", 0, "size=16k") != 0) {
        why = std::string("cannot cover /proc: ") + strerror(errno);
    }
    return why;
}

// Makes the kernel answer ENOSYS to every priority-inheriting futex call of
// this process, as kernels without them and emulators do; the threads it
// starts afterwards inherit the filter.
std::string refuseInheritingFutexes() {
#if defined(__x86_64__)
    constexpr unsigned kOperationBits = 0x7f;  // the operation, without the private and clock flags
    struct sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 8),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_futex, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kOperationBits),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FUTEX_LOCK_PI, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FUTEX_UNLOCK_PI, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FUTEX_TRYLOCK_PI, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 13 /* FUTEX_LOCK_PI2 */, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
    };
    struct sock_fprog filter = {sizeof program / sizeof program[0], program};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        return std::string("cannot install a seccomp filter: ") + strerror(errno);
    }
    unsigned word = unsigned(syscall(SYS_gettid));
    if (syscall(SYS_futex, &word, FUTEX_UNLOCK_PI, 0, nullptr, nullptr, 0) == 0 || errno != ENOSYS) {
        return "fail: the filter lets priority-inheriting futexes through";
    }
    return "";
#else
    return "the seccomp filter here is written for x86-64";
#endif
}

// Readies a child for a row: its status files hidden, priority inheritance
// refused, as asked. "" when done, "fail: ..." where a filter does not
// hold, else "skip: " and why not.
std::string prepareChild(bool replacingReads, bool withoutInheritance) {
    std::string why = replacingReads ? hideProc() : "";
    if (why.empty() && withoutInheritance) {
        why = refuseInheritingFutexes();
    }
    return why.empty() || why.rfind("fail:", 0) == 0 ? why : "skip: " + why;
}

// A row of the lock's tables: how the other thread calls, what the kernel offers.
struct UmaskCalls {
    const char *name;
    bool replacingReads;      // the other thread reads the mask by replacing it, else sets it
    bool withoutInheritance;  // the kernel answers ENOSYS to priority inheritance
};

void PrintTo(const UmaskCalls &row, std::ostream *out) { *out << row.name; }

std::string nameOf(const ::testing::TestParamInfo<UmaskCalls> &info) { return info.param.name; }

// A SCHED_FIFO thread of priority 20 calls setUmask over and over, sleeping
// a little after each call, on the one processor that a priority-10 thread
// shares with it, calling setUmask or getUmask meanwhile: each wake of the
// first preempts the second, now and then while it holds the lock. A waiter
// that only yielded would never let the holder run again. "ok", "skip: ..."
// or what went wrong.
std::string contendOnOneProcessor(const UmaskCalls &row) {
    constexpr int kCalls = 2000;
    constexpr mode_t kMask = 027;
    std::string why = prepareChild(row.replacingReads, row.withoutInheritance);
    if (why.empty() && !(why = pinToOneProcessor()).empty()) {
        why = "skip: " + why;
    }
    if (!why.empty()) {
        return why;
    }
    umask(kMask);
    std::mutex starting;
    std::condition_variable started;
    bool go = false;
    auto awaitTheStart = [&] {
        std::unique_lock<std::mutex> lock(starting);
        started.wait(lock, [&] { return go; });
    };
    std::atomic<bool> waiterDone{false};
    std::atomic<long> holderCalls{0}, wrongAnswers{0};
    std::string holderWhy, waiterWhy;
    std::thread holder([&] {
        holderWhy = scheduleThisThread(SCHED_FIFO, 10);
        awaitTheStart();
        while (!waiterDone.load()) {
            jint answer = row.replacingReads ? getUmask() : setUmask(kMask);
            wrongAnswers += answer != jint(kMask) ? 1 : 0;
            ++holderCalls;
        }
    });
    std::thread waiter([&] {
        waiterWhy = scheduleThisThread(SCHED_FIFO, 20);
        awaitTheStart();
        // Contention needs the holder under way: a real-time thread of
        // another process on this processor (a test running beside this
        // one) may keep it waiting a while.
        while (holderCalls.load() == 0 && waiterWhy.empty()) {
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        for (int i = 0; i < kCalls && waiterWhy.empty(); ++i) {
            wrongAnswers += setUmask(kMask) != jint(kMask) ? 1 : 0;
            struct timespec pause = {0, 20000};
            nanosleep(&pause, nullptr);
        }
        waiterDone = true;
    });
    {
        std::lock_guard<std::mutex> lock(starting);
        go = true;
    }
    started.notify_all();
    waiter.join();
    holder.join();
    if (!holderWhy.empty() || !waiterWhy.empty()) {
        return "skip: " + (holderWhy.empty() ? waiterWhy : holderWhy);
    }
    if (wrongAnswers > 0) {
        return std::to_string(wrongAnswers.load()) + " calls answered another mask than " + std::to_string(kMask);
    }
    return "ok";
}

class UmaskLockUnderRealTime : public UmaskProcess, public ::testing::WithParamInterface<UmaskCalls> {};

// Neither thread may wait for good: a watchdog, far beyond what the calls
// take on any machine, turns a hang into a failure.
TEST_P(UmaskLockUnderRealTime, AHigherPriorityWaiterLetsTheHolderFinish) {
    std::string text =
        privateMounts::inChildWithin(kWatchdogSeconds, [&] { return contendOnOneProcessor(GetParam()); });
    if (text.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << text.substr(6);
    }
    EXPECT_EQ(text, "ok");
}

INSTANTIATE_TEST_SUITE_P(Holders, UmaskLockUnderRealTime,
                         ::testing::Values(UmaskCalls{"Setting", false, false},
                                           UmaskCalls{"ReplacingReads", true, false},
                                           UmaskCalls{"SettingWithoutInheritance", false, true},
                                           UmaskCalls{"ReplacingReadsWithoutInheritance", true, true}),
                         nameOf);

// --- children forked while another thread holds the lock ----------------------

// One thread calls getUmask or setUmask over and over while another forks
// children, many of them in the instant a call replaces the mask or holds
// the lock. Each child must have the mask in force, and its own calls must
// answer it (none may wait for its parent's thread); a child that waits for
// good is ended by its alarm, and no more are forked. "ok", "skip: ..." or
// what went wrong.
std::string forkWhileCalling(const UmaskCalls &row) {
    constexpr int kChildren = 400;
    constexpr mode_t kMask = 027;
    std::string why = prepareChild(row.replacingReads, row.withoutInheritance);
    if (!why.empty()) {
        return why;
    }
    setUmask(kMask);
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::thread caller([&] {
        while (!stop.load()) {
            row.replacingReads ? getUmask() : setUmask(kMask);
            ++calls;
        }
    });
    while (calls.load() == 0) {
        std::this_thread::yield();
    }
    int counts[4] = {0, 0, 0, 0};  // fine, another mask inherited, a wrong answer, ended otherwise
    for (int i = 0; i < kChildren && counts[3] == 0; ++i) {
        pid_t child = fork();
        if (child == 0) {
            mode_t inherited = umask(0);
            umask(inherited);
            alarm(20);
            if (inherited != kMask) {
                _exit(1);
            }
            bool answers = setUmask(kMask) == jint(kMask) && getUmask() == jint(kMask);
            _exit(answers ? 0 : 2);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) {
            ++counts[3];
            continue;
        }
        ++counts[WIFEXITED(status) && WEXITSTATUS(status) <= 2 ? WEXITSTATUS(status) : 3];
    }
    stop = true;
    caller.join();
    std::string problems;
    if (counts[1] > 0) {
        problems += std::to_string(counts[1]) + " children began with another mask; ";
    }
    if (counts[2] > 0) {
        problems += std::to_string(counts[2]) + " children were answered another mask; ";
    }
    if (counts[3] > 0) {
        problems += std::to_string(counts[3]) + " children waited for good or died; ";
    }
    return problems.empty() ? "ok" : problems + "of " + std::to_string(counts[0] + counts[1] + counts[2] + counts[3]);
}

class UmaskForks : public UmaskProcess, public ::testing::WithParamInterface<UmaskCalls> {};

TEST_P(UmaskForks, EveryChildHasTheMaskInForceAndAFreeLock) {
    std::string text = privateMounts::inChildWithin(kWatchdogSeconds, [&] { return forkWhileCalling(GetParam()); });
    if (text.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << text.substr(6);
    }
    EXPECT_EQ(text, "ok");
}

INSTANTIATE_TEST_SUITE_P(Callers, UmaskForks,
                         ::testing::Values(UmaskCalls{"ReplacingReads", true, false}, UmaskCalls{"Setting", false, false},
                                           UmaskCalls{"SettingWithoutInheritance", false, true}),
                         nameOf);

// Runs `check` in a forked child; its exit status is the answer.
template <typename Check>
int inChild(Check check) {
    pid_t child = fork();
    if (child == 0) {
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

jboolean isAdministrator() { return Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator(nullptr, nullptr); }

// Only the effective user ID counts: a process that is root by its real ID
// alone is no administrator.
TEST(Administrator, FollowsTheEffectiveUserId) {
    if (geteuid() != 0) {
        EXPECT_EQ(isAdministrator(), JNI_FALSE);
        GTEST_SKIP() << "not root: cannot show the root cases";
    }
    EXPECT_EQ(isAdministrator(), JNI_TRUE);
    int answer = inChild([] {
        if (seteuid(65534) != 0) {
            return 2;
        }
        int result = isAdministrator() == JNI_FALSE && getuid() == 0 ? 0 : 1;
        // Back to root: the real ID still allows it, and the answer follows.
        if (seteuid(0) != 0 || isAdministrator() != JNI_TRUE) {
            result = 3;
        }
        return result;
    });
    EXPECT_EQ(answer, 0) << "1: true with effective uid 65534; 2: seteuid failed; 3: not true again as root";
}

}  // namespace
