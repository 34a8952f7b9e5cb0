// Helpers shared by the JVM-free tests: child processes for a cold library,
// a scratch directory, and the entries as a table.
#ifndef NATIVEUTILS_JVMFREE_SUPPORT_H
#define NATIVEUTILS_JVMFREE_SUPPORT_H

#include "fakeJni.h"

#include <jni.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fakejni {
inline void PrintTo(Fn fn, std::ostream *out) { *out << fnName(fn); }
}  // namespace fakejni

namespace jvmfree {

// Exit status a child uses to say that the call it was asked to fail was
// never made.
constexpr int kNoSuchCall = 3;

// Runs body in a forked child, where the library's caches are as the
// parent left them: empty, as long as every test calls the library only in
// children. Failures in the child are printed there and make it exit 1;
// leaks found there fail it too. Answers the child's exit status: 0 when
// nothing failed; for childStatus, else what body answers.
int runInChild(const std::function<void()> &body);
int childStatus(const std::function<int()> &body);

// A fresh directory under TMPDIR (or /tmp), removed with its contents.
class Scratch {
public:
    Scratch();
    ~Scratch();
    const std::string &path() const { return root; }
    std::string at(const std::string &name) const { return root + "/" + name; }

private:
    std::string root;
};

// One call of an entry or a bridge function, its answer flattened: a
// reference's bytes (or null) or a number.
struct Answer {
    bool isNull = false;
    std::string text;
    long long number = 0;
    bool operator==(const Answer &other) const {
        return isNull == other.isNull && text == other.text && number == other.number;
    }
};
std::string describe(const Answer &answer);
void PrintTo(const Answer &answer, std::ostream *out);

struct EntryCase {
    const char *name;
    // Arguments: strings (a null pointer for a Java null), built in the
    // scratch directory by prepare.
    std::function<Answer(fakejni::Env &, const Scratch &)> call;
    Answer failure;       // what every failed conversion must give
    bool hasFailure;      // the umask and administrator entries cannot fail
    std::function<void(const Scratch &)> prepare;
    std::function<bool(const Scratch &)> untouched;  // no side effect after a failure
    std::function<Answer(const Scratch &)> expected;  // the successful answer
};

// Every entry and the two bridge functions, each called on arguments whose
// successful answer differs from its failure result.
const std::vector<EntryCase> &entryCases();

// The violations an environment recorded, one to a line, for a failure message.
inline std::string joined(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &line : lines) {
        all += "\n  " + line;
    }
    return all;
}

}  // namespace jvmfree

// In a GoogleTest test: the environment saw no breach of JNI discipline.
#define EXPECT_DISCIPLINE(env) \
    EXPECT_TRUE((env).violations().empty()) << jvmfree::joined((env).violations())

#endif
