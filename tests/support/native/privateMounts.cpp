/*
 * Isolates mount changes either in a forked child, whose string answer comes back through a pipe,
 * or in one thread that later returns to its first namespace. GroupFile builds on enter(): its
 * constructor saves the way back, switches and binds, and its destructor undoes the switch, so
 * both must run on the same thread. enter() and GroupFile report failures as text, empty for
 * success.
 */
#include "privateMounts.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace privateMounts {

std::string enter() {
    // The new namespace starts as a copy whose shared mounts still propagate to the original,
    // hence the second step below. CLONE_NEWNS also gives the thread a working directory of its
    // own.
    if (unshare(CLONE_NEWNS) != 0) {
        return std::string("no private mount namespace here (") + strerror(errno) + "): root may make one";
    }
    // Source and type are ignored for a propagation change or a bind mount
    // (named all the same: valgrind checks them).
    if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + strerror(errno);
    }
    return "";
}

std::string inChild(const std::function<std::string()> &body) { return inChildWithin(-1, body); }

std::string inChildWithin(int seconds, const std::function<std::string()> &body) {
    int fds[2];
    if (pipe(fds) != 0) {
        return "no pipe";
    }
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return "no child";
    }
    if (child == 0) {
        close(fds[0]);
        // An exception ends the child here, never in the test runner's
        // code, which would go on with the other tests in the child.
        std::string text;
        try {
            text = body();
        } catch (const std::exception &thrown) {
            text = std::string("threw ") + thrown.what();
        }
        (void)!write(fds[1], text.data(), text.size());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed a second time.
        _exit(0);
    }
    // While the parent itself held a write end, read would never report the end of the child's
    // answer.
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t length = 1;
    // Seconds without a byte, counted in polls of one second each.
    struct pollfd answer = {fds[0], POLLIN, 0};
    int waited = 0;
    while (length > 0) {
        int ready = poll(&answer, 1, seconds < 0 ? -1 : 1000);
        // With negative `seconds` poll waits without limit and does not return 0, so the child is
        // never killed here.
        if (ready == 0 && ++waited >= seconds) {
            kill(child, SIGKILL);
            close(fds[0]);
            waitpid(child, nullptr, 0);
            return "hung: no answer within " + std::to_string(seconds) + " s, killed";
        }
        if (ready > 0 && (length = read(fds[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, size_t(length));
        }
        if (ready < 0 && errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The text counts only if the child reached _exit(0): a partial answer followed by a fatal
    // signal is reported as a crash.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "crashed (status " + std::to_string(status) + ")";
    }
    return text;
}

GroupFile::GroupFile(const std::string &file, const std::string &content) {
    FILE *out = fopen(file.c_str(), "w");
    if (out == nullptr || fwrite(content.data(), 1, content.size(), out) != content.size() || fclose(out) != 0) {
        problem_ = "cannot write " + file;
        return;
    }
    // Opened before enter(), after which this link would name the new namespace; thread-self,
    // because each thread can be in a different one.
    home_ = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    workdir_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_ < 0 || workdir_ < 0) {
        problem_ = "cannot keep the way back to this namespace";
        return;
    }
    problem_ = enter();
    if (problem_.empty() && mount(file.c_str(), "/etc/group", "none", MS_BIND, nullptr) != 0) {
        problem_ = std::string("cannot bind a file over /etc/group: ") + strerror(errno);
    }
}

GroupFile::~GroupFile() {
    if (home_ >= 0) {
        if (setns(home_, CLONE_NEWNS) != 0) {
            fprintf(stderr, "cannot go back to the mount namespace: %s\n", strerror(errno));
            _exit(3);  // the machine's /etc/group would stay hidden from this thread
        }
        close(home_);
    }
    if (workdir_ >= 0) {
        (void)!fchdir(workdir_);
        close(workdir_);
    }
}

bool setThreadRealGid(unsigned gid) {
#if defined(SYS_setresgid32)
    // The two -1 arguments leave the effective and saved group IDs as they are.
    return syscall(SYS_setresgid32, gid, -1, -1) == 0;
#else
    return syscall(SYS_setresgid, gid, -1, -1) == 0;
#endif
}

}  // namespace privateMounts
