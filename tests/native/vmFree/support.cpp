/*
 * Forks, runs the body in the child and hands its outcome back as an exit status, since failures
 * recorded in the child's memory never reach the parent's test.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// Present only in a sanitized build.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace vmFree {

int runInChild(const std::function<void()> &body) {
    return childStatus([&] {
        body();
        return 0;
    });
}

int childStatus(const std::function<int()> &body) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return -1;
    }
    if (child == 0) {
        int status = body();
        if (::testing::Test::HasFailure()) {
            status = 1;
        }
        if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
            status = 1;
        }
        fflush(stdout);
        fflush(stderr);
        // Skips exit handlers, so buffers are flushed and leaks checked by hand above.
        _exit(status);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "waitpid: " << strerror(errno);
        return -1;
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "child killed by signal " << WTERMSIG(status);
        // As shells do: SIGSEGV, 11, gives 139.
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

}  // namespace vmFree
