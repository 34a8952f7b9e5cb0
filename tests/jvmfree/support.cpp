/*
 * Runs test bodies in forked children, gives tests a temporary directory, and holds a table of
 * calls to the native entries and the two bridge functions. A child's failures and leaks reach the
 * parent as its exit status. Each table row makes its arguments, calls inside a native frame and
 * reduces what comes back to an Answer, so that one loop can compare strings, nulls and numbers
 * alike. A row's prepare step has to run before its call and its expected answer, because both may
 * read the paths it creates.
 */
#include "support.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "nativeUtils.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// Present only in a sanitized build.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace jvmfree {

int runInChild(const std::function<void()> &body) {
    return childStatus([&] {
        body();
        return 0;
    });
}

int childStatus(const std::function<int()> &body) {
    // The child inherits a copy of the stdio buffers and flushes them itself, so text left in them
    // here would be printed twice.
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return -1;
    }
    if (child == 0) {
        int status = body();
        // GoogleTest's record of failures is copied by the fork, so the parent can't see what the
        // child adds to it. Status 1 replaces whatever body answered.
        if (::testing::Test::HasFailure()) {
            status = 1;
        }
        // The weak symbol has a null address when no leak checker is linked in, hence the test
        // before the call. The check is made by hand because _exit skips the exit handlers where
        // it would normally run; it returns non-zero for leaks and lets the process go on.
        if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) {
            status = 1;
        }
        fflush(stdout);
        fflush(stderr);
        // The exit handlers and static destructors inherited from the parent must not run in the
        // child, so it leaves by _exit, which doesn't flush stdio either.
        _exit(status);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "waitpid: " << strerror(errno);
        return -1;
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "child killed by signal " << WTERMSIG(status);
        // Follows the shell's convention: signal 11 gives 139.
        return 128 + WTERMSIG(status);
    }
    // Only the low eight bits of the child's status survive, so body should answer 0 to 255.
    return WEXITSTATUS(status);
}

Scratch::Scratch() {
    const char *base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would be made directly under the
    // root.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/jvmfree.XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable, terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << strerror(errno);
    }
    root = name.data();
}

Scratch::~Scratch() {
    // FTW_DEPTH visits the contents before their directory, which remove needs to find empty.
    // FTW_PHYS reports links themselves, so a link's target outside the directory is left alone.
    nftw(
        root.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string describe(const Answer &answer) {
    if (answer.isNull) {
        return "null";
    }
    // Text is quoted and numbers are bare: text "0" prints with quotes, number 0 without.
    return answer.text.empty() ? std::to_string(answer.number) : "\"" + answer.text + "\"";
}

void PrintTo(const Answer &answer, std::ostream *out) { *out << describe(answer); }

namespace {

// The other fields keep their defaults, because operator== compares all three.
Answer nullAnswer() {
    Answer answer;
    answer.isNull = true;
    return answer;
}
Answer number(long long value) {
    Answer answer;
    answer.number = value;
    return answer;
}
Answer text(std::string value) {
    Answer answer;
    answer.text = std::move(value);
    return answer;
}

// A returned local reference, read and flattened.
Answer reference(fakejni::Env &env, jobject ref) {
    return ref == nullptr ? nullAnswer() : text(env.bytesOf(ref));
}

// The call of one entry inside a native frame.
template <typename Call>
auto framed(fakejni::Env &env, Call call) {
    env.enterNative();
    auto result = call();
    // A jstring result converts to jobject and is handed to leaveNative as the returned reference;
    // char *, jint and jlong results don't convert, so the frame ends with none.
    if constexpr (std::is_convertible_v<decltype(result), jobject>) {
        env.leaveNative(result);
    } else {
        env.leaveNative(nullptr);
    }
    return result;
}

std::string groupName(gid_t gid) {
    struct group *found = getgrgid(gid);
    // A group ID without an entry in the group database is given as its decimal number.
    return found != nullptr ? found->gr_name : std::to_string(int(gid));
}

mode_t currentMask() {
    // The mask can be read only by setting it. It is 0 for the whole process until the second call
    // restores it, so no other thread should create files meanwhile.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

void makeFixture(const Scratch &s) {
    FILE *file = fopen(s.at("file").c_str(), "w");
    if (file != nullptr) {
        fclose(file);
    }
    // The target is the relative text "file", which is what nativeGetLinkTarget is expected to
    // give back. On a repeated run the existing link simply stays.
    symlink("file", s.at("link").c_str());
    unlink(s.at("new").c_str());
}

bool noNewLink(const Scratch &s) {
    struct stat status;
    // lstat is needed here: the link would point at some/target, which the fixture doesn't create,
    // and stat would report such a link as missing.
    return lstat(s.at("new").c_str(), &status) != 0;
}

bool nothing(const Scratch &) { return true; }

}  // namespace

const std::vector<EntryCase> &entryCases() {
    using fakejni::Env;
    static const std::vector<EntryCase> cases = {
        {"getNativeChars",
         [](Env &env, const Scratch &) {
             jstring string = env.newString("some bytes \xff");
             char *chars = framed(env, [&] { return getNativeChars(env.jni(), string); });
             Answer answer = chars == nullptr ? nullAnswer() : text(chars);
             // The block belongs to the caller; its bytes have been copied into the answer by now.
             free(chars);
             return answer;
         },
         nullAnswer(), true, makeFixture, nothing, [](const Scratch &) { return text("some bytes \xff"); }},
        {"getJstring",
         [](Env &env, const Scratch &) {
             return reference(env, framed(env, [&] { return getJstring(env.jni(), "other bytes \xfe"); }));
         },
         nullAnswer(), true, makeFixture, nothing, [](const Scratch &) { return text("other bytes \xfe"); }},
        {"nativeGetLinkType",
         [](Env &env, const Scratch &s) {
             jstring path = env.newString(s.at("link"));
             return number(framed(env, [&] {
                 return Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(env.jni(), nullptr, path);
             }));
         },
         number(0), true, makeFixture, nothing, [](const Scratch &) { return number(NATIVEUTILS_SYMBOLIC_LINK); }},
        {"nativeGetLinkTarget",
         [](Env &env, const Scratch &s) {
             jstring path = env.newString(s.at("link"));
             return reference(env, framed(env, [&] {
                                  return Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(
                                      env.jni(), nullptr, path);
                              }));
         },
         nullAnswer(), true, makeFixture, nothing, [](const Scratch &) { return text("file"); }},
        {"nativeGetFreeSpace",
         [](Env &env, const Scratch &) {
             // /proc has no blocks: an answer that does not drift.
             jstring path = env.newString("/proc");
             return number(framed(env, [&] {
                 return Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(env.jni(), nullptr, path);
             }));
         },
         number(-1), true, makeFixture, nothing, [](const Scratch &) { return number(0); }},
        {"isAdministrator",
         [](Env &env, const Scratch &) {
             return number(framed(env, [&] {
                 return Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator(env.jni(), nullptr);
             }));
         },
         number(0), false, makeFixture, nothing, [](const Scratch &) { return number(geteuid() == 0); }},
        {"createSymlink",
         [](Env &env, const Scratch &s) {
             jstring target = env.newString("some/target");
             jstring link = env.newString(s.at("new"));
             return number(framed(env, [&] {
                 return Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(env.jni(), nullptr, target, link);
             }));
         },
         number(-1), true, makeFixture, noNewLink, [](const Scratch &) { return number(0); }},
        {"getUmask",
         [](Env &env, const Scratch &) {
             return number(
                 framed(env, [&] { return Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(env.jni(), nullptr); }));
         },
         number(0), false, makeFixture, nothing, [](const Scratch &) { return number(currentMask()); }},
        {"setUmask",
         [](Env &env, const Scratch &) {
             // Setting the mask already in force lets the call be checked by its answer without
             // changing the process for later rows.
             mode_t mask = currentMask();
             return number(framed(env, [&] {
                 return Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(env.jni(), nullptr, jint(mask));
             }));
         },
         number(0), false, makeFixture, nothing, [](const Scratch &) { return number(currentMask()); }},
        {"getFileGroup",
         [](Env &env, const Scratch &s) {
             jstring path = env.newString(s.at("file"));
             return reference(env, framed(env, [&] {
                                  return Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(env.jni(), nullptr,
                                                                                                     path);
                              }));
         },
         nullAnswer(), true, makeFixture, nothing,
         [](const Scratch &s) {
             // The group is read from the file itself, since a set-group-ID directory passes its
             // own group to new files.
             struct stat status;
             lstat(s.at("file").c_str(), &status);
             return text(groupName(status.st_gid));
         }},
        {"getEffectiveGroup",
         [](Env &env, const Scratch &) {
             return reference(env, framed(env, [&] {
                                  return Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(env.jni(),
                                                                                                          nullptr);
                              }));
         },
         nullAnswer(), true, makeFixture, nothing, [](const Scratch &) { return text(groupName(getgid())); }},
    };
    return cases;
}

}  // namespace jvmfree
