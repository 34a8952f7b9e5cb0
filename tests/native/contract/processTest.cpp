// The process entries without a VM: they make no JNI call, so the tests here
// call them with null arguments from plain threads and child processes.
#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "scratchTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        auto answer = [&](const std::string &text) {
            (void)!write(pipeFds[1], text.data(), text.size());
            _exit(0);
        };
        // Source and type are ignored for a propagation change (named: valgrind checks them).
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, "size=16k") != 0) {
            answer("skip: no private mount namespace here");
        }
        if (access("/proc/thread-self/status", R_OK) == 0) {
            answer("fail: /proc/thread-self/status still readable");
        }
        for (mode_t mask : {mode_t(027), mode_t(0), mode_t(0777)}) {
            umask(mask);
            jint got = getUmask();
            mode_t after = umask(mask);
            if (got != jint(mask) || after != mask) {
                answer("fail: mask " + std::to_string(mask) + " read as " + std::to_string(got) + ", left as " +
                       std::to_string(after));
            }
        }
        answer("ok");
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    ssize_t length;
    while ((length = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, size_t(length));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child crashed";
    if (text.rfind("skip:", 0) == 0) {
        GTEST_SKIP() << text;
    }
    EXPECT_EQ(text, "ok");
}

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
