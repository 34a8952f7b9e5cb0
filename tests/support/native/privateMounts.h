// Mount namespaces of a test's own: nothing mounted there is seen outside,
// and the machine's files (its /etc/group, its /proc) stay as they are.
#ifndef NATIVEUTILS_TESTS_PRIVATE_MOUNTS_H
#define NATIVEUTILS_TESTS_PRIVATE_MOUNTS_H

#include <functional>
#include <string>

namespace privateMounts {

// Moves the calling thread into a mount namespace of its own whose mounts
// propagate nowhere. "" when done, else why not (not root, no namespaces).
// In a process of several threads the others stay where they were.
std::string enter();

// Runs `body` in a forked child and answers what it returned; "crashed"
// (with the signal or status) when the child ended otherwise.
std::string inChild(const std::function<std::string()> &body);
// The same with a watchdog: a child that answers nothing for `seconds` is
// killed, and the answer is "hung: ...". It bounds a wait that could last
// for ever; it says nothing about speed.
std::string inChildWithin(int seconds, const std::function<std::string()> &body);

// For the calling thread only, while it lives: /etc/group is a file of the
// test's own with `content`, written at `file`, bound over the machine's in
// a mount namespace of the thread's own; the thread goes back to the
// machine's namespace (and its working directory) afterwards.
class GroupFile {
public:
    GroupFile(const std::string &file, const std::string &content);
    ~GroupFile();
    GroupFile(const GroupFile &) = delete;
    GroupFile &operator=(const GroupFile &) = delete;
    // "" when the file is in place, else why not: the test skips with it.
    const std::string &problem() const { return problem_; }

private:
    int home_ = -1;     // the namespace the thread came from
    int workdir_ = -1;  // its working directory: going back moves it to "/"
    std::string problem_;
};

// Sets the calling thread's real group ID alone (the raw system call: the C
// library's wrapper changes every thread's); true when done.
bool setThreadRealGid(unsigned gid);

}  // namespace privateMounts

#endif
