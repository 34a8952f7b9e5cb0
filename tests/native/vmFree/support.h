// Child processes for the VM-free tests: each body runs in a fork, where the
// library's caches are as the parent left them (empty, as long as the
// parent never calls the library), and leaks found there fail it.
#ifndef NATIVEUTILS_TESTS_VM_FREE_SUPPORT_H
#define NATIVEUTILS_TESTS_VM_FREE_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

namespace vmFree {

// Failures in the child are printed there and make it exit 1; so do leaks
// that LeakSanitizer finds there. Answers the child's exit status: 0 when
// nothing failed; for childStatus, else what body answers.
int runInChild(const std::function<void()> &body);
int childStatus(const std::function<int()> &body);

// The violations an environment recorded, one to a line, for a failure message.
inline std::string joined(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &line : lines) {
        all += "\n  " + line;
    }
    return all;
}

}  // namespace vmFree

// In a GoogleTest test: the environment saw no breach of JNI discipline.
#define EXPECT_DISCIPLINE(env) \
    EXPECT_TRUE((env).violations().empty()) << vmFree::joined((env).violations())

#endif
