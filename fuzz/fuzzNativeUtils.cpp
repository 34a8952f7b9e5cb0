// libFuzzer target: arbitrary bytes as paths and link targets, given to the
// plain functions and, through the VM-free JNIEnv and the entry table, to
// every entry, with a JNI call failing where the input says. Runs inside a
// scratch tree of its own (links, loops, a fifo, nesting deeper than
// PATH_MAX); only createSymlink writes, and only directly inside the tree's
// "w" directory.
//
// Input: byte 0 picks the operation (operations.h: a plain function, or a
// row of the entry table; a value past them does nothing), byte 1 how Java
// code fails (bit 0: with an Error of the virtual machine rather than an
// exception of its own; the bits above, when not 0, how many calls after
// the first fault a second one of its kind is armed), byte 2 a JNI call to
// fail (high bit set: the call numbered by the low six bits; bit 6: the
// first string is a Java null), byte 3 where the rest splits into a first
// and a second string (255: all of it is the first).
#include "fakeJni.h"
#include "operations.h"
#include "scratchTree.h"

#include "nativeUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

scratch::Tree *tree = nullptr;

void check(bool condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "fuzz check failed: %s\n", what);
        abort();
    }
}

void removeScratch() { delete tree; }

// The tests' scratch tree with its deep nesting, plus a file of a group the
// database has no name for (only root may give it); the fuzzer works inside it.
void buildScratch() {
    tree = new scratch::Tree(true);
    check(tree->problem().empty(), tree->problem().c_str());
    atexit(removeScratch);
    check(chdir(tree->path().c_str()) == 0, "chdir into the scratch tree");
    int fd = open("unnamed-group", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    check(fd >= 0, "unnamed-group");
    close(fd);
    if (chown("unnamed-group", uid_t(-1), gid_t(4294967294u)) != 0) {
        fprintf(stderr, "note: cannot give a file an unnamed group: not root\n");
    }
}

std::string cString(const std::string &bytes) { return std::string(bytes.c_str()); }

bool hasZero(const std::string &bytes) { return bytes.find('\0') != std::string::npos; }

void checkGetLinkTargetPlain(const std::string &path) {
    char *target = GetLinkTarget(path.c_str());
    int type = GetLinkType(path.c_str());
    check(type >= 0 && type <= 2, "link type in range");
    if (target != nullptr) {
        check(strlen(target) < PATH_MAX, "target shorter than PATH_MAX");
        free(target);
    }
}

// What getBytes threw: an Error stays pending undescribed; an exception of
// the string's own is described and cleared, unless looking up the class
// Error failed, and then the error of that lookup stays.
void checkGetBytesThrow(const fakejni::Env &env, bool vmError) {
    const std::vector<fakejni::Fn> struck = env.trigger().struckCalls();
    if (struck.empty() || struck.front() != fakejni::Fn::CallObjectMethod) {
        return;
    }
    if (struck.size() == 1 && vmError) {
        check(fakejni::isErrorClass(env.pendingExceptionClass()), "an Error from getBytes stays pending");
        check(env.describedExceptions() == 0, "an Error from getBytes is not described");
    } else if (struck.size() == 1) {
        check(!env.exceptionPending(), "an exception from getBytes is cleared");
        check(env.describedExceptions() == 1, "an exception from getBytes is described");
    } else if (struck[1] == fakejni::Fn::FindClass) {
        check(env.pendingExceptionClass() == "java.lang.OutOfMemoryError", "the lookup's error stays pending");
        check(env.describedExceptions() == 0, "nothing is described when the lookup fails");
    }
}

// One input, taken apart.
struct Input {
    const entries::Entry *row = nullptr;  // null: the plain operation `plain`
    uint8_t plain = 0;
    bool vmError = false;
    size_t secondFaultAfter = 0;
    bool faulted = false;
    size_t faultIndex = 0;
    bool firstIsNull = false;
    std::string first;
    std::string second;
    // createSymlink's link goes directly into w/: one component, no way out of the tree.
    std::string linkPath;
};

bool parse(const uint8_t *data, size_t size, Input *input) {
    if (size < 4 || (data[0] >= operations::PlainCount && operations::rowOf(data[0]) == nullptr)) {
        return false;
    }
    input->row = operations::rowOf(data[0]);
    input->plain = data[0];
    input->vmError = (data[1] & 1) != 0;
    input->secondFaultAfter = data[1] >> 1;
    input->faulted = (data[2] & 0x80) != 0;
    input->faultIndex = data[2] & 0x3f;
    input->firstIsNull = (data[2] & 0x40) != 0;
    const std::string rest(reinterpret_cast<const char *>(data + 4), size - 4);
    const size_t split = data[3] == 0xff ? rest.size() : std::min<size_t>(data[3], rest.size());
    input->first = rest.substr(0, split);
    input->second = rest.substr(split);
    std::string name = input->second;
    std::replace(name.begin(), name.end(), '/', '_');
    if (name.empty() || name == "." || name == "..") {
        name = "x" + name;
    }
    input->linkPath = "w/" + name;
    return true;
}

// The string arguments of an entry that it must refuse: a null or one with a zero byte.
bool refusedArguments(const entries::Entry &row, const Input &in) {
    bool refused = in.firstIsNull || hasZero(in.first);
    return row.strings == 2 ? refused || hasZero(in.linkPath) : refused;
}

// An answer as the table's expected texts write it: a number, null, or a string's bytes quoted.
std::string textOf(fakejni::Env &env, const entries::Value &value) {
    if (!value.isReference) {
        return std::to_string(value.number);
    }
    return value.reference == nullptr ? "null" : '"' + env.bytesOf(value.reference) + '"';
}

// setUmask's argument: the first byte of each string, low and high.
jint maskOf(const Input &in) {
    return jint(in.first.empty() ? 0 : uint8_t(in.first[0]) | (in.second.empty() ? 0 : uint8_t(in.second[0]) << 8));
}

// What a call of one row gave, for the checks of that row.
struct Call {
    fakejni::Env &env;
    const Input &in;
    entries::Value answer;
    bool struck;
};

void checkLinkType(const Call &c) {
    if (!c.struck) {
        check(c.answer.number == (refusedArguments(*c.in.row, c.in) ? 0 : GetLinkType(c.in.first.c_str())),
              "entry and plain link type agree");
    }
}

void checkLinkTarget(const Call &c) {
    if (c.struck) {
        return;
    }
    char *plain = refusedArguments(*c.in.row, c.in) ? nullptr : GetLinkTarget(c.in.first.c_str());
    check((c.answer.reference == nullptr) == (plain == nullptr), "entry and plain link target agree");
    if (plain != nullptr) {
        check(c.env.bytesOf(c.answer.reference) == plain, "entry and plain link target agree");
        free(plain);
    }
}

void checkFreeSpace(const Call &c) { check(c.answer.number >= -1, "free space is a count or -1"); }

void checkSymlink(const Call &c) {
    if (c.answer.number == 0) {
        char *stored = GetLinkTarget(c.in.linkPath.c_str());
        check(stored != nullptr && stored == c.in.first, "the link stores the target as given");
        free(stored);
        unlink(c.in.linkPath.c_str());
    }
}

void checkFileGroup(const Call &c) {
    if (c.answer.reference != nullptr) {
        struct stat status;
        check(lstat(c.in.first.c_str(), &status) == 0, "a group only for a path that exists");
        struct group *entry = getgrgid(status.st_gid);
        const std::string expected = entry != nullptr ? entry->gr_name : std::to_string(int(status.st_gid));
        check(c.env.bytesOf(c.answer.reference) == expected, "the group's name, or its number signed");
    }
}

void checkEffectiveGroup(const Call &c) {
    check(c.answer.reference != nullptr || c.struck, "the real group has a name or a number");
}

// Only the permission bits are kept; the mask before is put back.
void checkSetUmask(const Call &c) {
    entries::Arguments arguments;
    check(entries::named("getUmask").call(c.env.jni(), nullptr, arguments).number == (maskOf(c.in) & 0777),
          "only the permission bits are kept");
    arguments.mask = jint(c.answer.number);
    entries::named("setUmask").call(c.env.jni(), nullptr, arguments);
}

// The checks of the rows that take input or have answers beyond the table's
// expected text; a row without one gets the checks every row gets.
const std::vector<std::pair<std::string, void (*)(const Call &)>> &rowChecks() {
    static const std::vector<std::pair<std::string, void (*)(const Call &)>> checks = {
        {"nativeGetLinkType", checkLinkType},       {"nativeGetLinkTarget", checkLinkTarget},
        {"nativeGetFreeSpace", checkFreeSpace},     {"createSymlink", checkSymlink},
        {"getFileGroup", checkFileGroup},           {"getEffectiveGroup", checkEffectiveGroup},
        {"setUmask", checkSetUmask},
    };
    return checks;
}

// Every row: arguments it must refuse give its failure result; a row
// without strings answers, when no fault struck, what the table expects.
jobject callRow(fakejni::Env &env, const Input &in, jstring firstString, jstring link) {
    const entries::Entry &row = *in.row;
    entries::Arguments arguments;
    arguments.first = firstString;
    arguments.second = row.strings == 2 ? link : nullptr;
    arguments.mask = maskOf(in);
    const std::string expected = row.strings == 0 ? row.expected(tree->path()) : "";
    Call call{env, in, row.call(env.jni(), nullptr, arguments), env.trigger().struck()};
    if (row.strings > 0 && refusedArguments(row, in)) {
        check(entries::isFailure(row, call.answer), "a null string or one with a zero byte is refused");
    }
    if (row.strings == 0 && !call.struck) {
        check(textOf(env, call.answer) == expected, "the answer the table expects");
    }
    for (const auto &named : rowChecks()) {
        if (named.first == row.name) {
            named.second(call);
        }
    }
    return call.answer.isReference ? call.answer.reference : nullptr;
}

jobject callPlain(fakejni::Env &env, const Input &in, jstring firstString) {
    auto struck = [&] { return env.trigger().struck(); };
    switch (in.plain) {
    case operations::LinkTarget:
        checkGetLinkTargetPlain(cString(in.first));
        return nullptr;
    case operations::NativeChars: {
        char *chars = getNativeChars(env.jni(), firstString);
        check(chars != nullptr || struck() || in.firstIsNull, "getNativeChars fails only with a fault");
        if (chars != nullptr) {
            check(memcmp(chars, in.first.data(), in.first.size()) == 0 && chars[in.first.size()] == '\0',
                  "getNativeChars keeps every byte");
            free(chars);
        }
        return nullptr;
    }
    default: {
        jstring made = getJstring(env.jni(), in.first.c_str());
        check(made != nullptr || struck(), "getJstring fails only with a fault");
        if (made != nullptr) {
            check(env.bytesOf(made) == cString(in.first), "getJstring takes the bytes before the first zero");
        }
        return made;
    }
    }
}

void fuzzOne(const uint8_t *data, size_t size) {
    Input in;
    if (!parse(data, size, &in)) {
        return;
    }
    fakejni::Env env;
    jstring firstString = in.firstIsNull ? nullptr : env.newString(in.first);
    jstring link = env.newString(in.linkPath);
    env.enterNative();
    if (in.faulted) {
        faults::Arming arming;
        arming.mode = faults::Arming::Mode::Index;
        arming.index = in.faultIndex;
        arming.errorsOfTheVm = in.vmError;
        env.arm(arming);
        if (in.secondFaultAfter != 0) {
            arming.index = in.faultIndex + in.secondFaultAfter;
            env.add(arming);
        }
    }
    jobject result = in.row != nullptr ? callRow(env, in, firstString, link) : callPlain(env, in, firstString);
    checkGetBytesThrow(env, in.vmError);
    // Violations abort inside the environment; this also checks the references left.
    env.leaveNative(result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fakejni::Env::abortOnViolation(true);
    for (const auto &named : rowChecks()) {
        entries::named(named.first);  // aborts for a check of a row the table lacks
    }
    buildScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzOne(data, size);
    return 0;
}
