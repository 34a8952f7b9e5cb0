// libFuzzer target: arbitrary bytes as paths and link targets, given to the
// four plain functions and, through the JVM-free JNIEnv, to every entry,
// with a JNI call failing where the input says. Runs inside a scratch tree
// of its own (links, loops, a fifo, nesting deeper than PATH_MAX); only
// createSymlink writes, and only directly inside the tree's "w" directory.
//
// Input: byte 0 picks the operation (its value modulo 11) and how Java code
// fails (its value divided by 11: bit 0, with an Error of the virtual
// machine rather than an exception of its own; the bits above, when not 0,
// how many calls after the first fault a second one of its kind is armed),
// byte 1 a JNI call to fail (high bit set: the call numbered by the low six
// bits; bit 6: the first string is a Java null), byte 2 where the rest
// splits into a first and a second string (255: all of it is the first).
#include "fakeJni.h"
#include "scratchTree.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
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

void fuzzOne(const uint8_t *data, size_t size) {
    if (size < 3) {
        return;
    }
    const unsigned operation = data[0] % 11;
    const bool vmError = (data[0] / 11 & 1) != 0;
    const size_t secondFaultAfter = data[0] / 11 >> 1;
    const bool faulted = (data[1] & 0x80) != 0;
    const size_t faultIndex = data[1] & 0x3f;
    const bool firstIsNull = (data[1] & 0x40) != 0;
    const std::string rest(reinterpret_cast<const char *>(data + 3), size - 3);
    const size_t split = data[2] == 0xff ? rest.size() : std::min<size_t>(data[2], rest.size());
    const std::string first = rest.substr(0, split);
    const std::string second = rest.substr(split);

    // createSymlink's link goes directly into w/: one component, no way out of the tree.
    std::string name = second;
    for (char &c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    if (name.empty() || name == "." || name == "..") {
        name = "x" + name;
    }
    const std::string linkPath = "w/" + name;

    fakejni::Env env;
    JNIEnv *jni = env.jni();
    jstring firstString = firstIsNull ? nullptr : env.newString(first);
    jstring link = env.newString(linkPath);
    env.enterNative();
    if (faulted) {
        faults::Arming arming;
        arming.mode = faults::Arming::Mode::Index;
        arming.index = faultIndex;
        arming.errorsOfTheVm = vmError;
        env.arm(arming);
        if (secondFaultAfter != 0) {
            arming.index = faultIndex + secondFaultAfter;
            env.add(arming);
        }
    }
    auto struck = [&] { return env.trigger().struck(); };
    jobject result = nullptr;

    switch (operation) {
    case 0:
        checkGetLinkTargetPlain(cString(first));
        break;
    case 1: {
        char *chars = getNativeChars(jni, firstString);
        check(chars != nullptr || struck() || firstIsNull, "getNativeChars fails only with a fault");
        if (chars != nullptr) {
            check(memcmp(chars, first.data(), first.size()) == 0 && chars[first.size()] == '\0',
                  "getNativeChars keeps every byte");
            free(chars);
        }
        break;
    }
    case 2: {
        jstring made = getJstring(jni, first.c_str());
        check(made != nullptr || struck(), "getJstring fails only with a fault");
        if (made != nullptr) {
            check(env.bytesOf(made) == cString(first), "getJstring takes the bytes before the first zero");
        }
        result = made;
        break;
    }
    case 3: {
        jint type = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(jni, nullptr, firstString);
        if (!struck()) {
            check(type == (hasZero(first) || firstIsNull ? 0 : GetLinkType(first.c_str())),
                  "entry and plain link type agree");
        }
        break;
    }
    case 4: {
        jstring target = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(jni, nullptr, firstString);
        if (!struck()) {
            char *plain = hasZero(first) || firstIsNull ? nullptr : GetLinkTarget(first.c_str());
            check((target == nullptr) == (plain == nullptr), "entry and plain link target agree");
            if (plain != nullptr) {
                check(env.bytesOf(target) == plain, "entry and plain link target agree");
                free(plain);
            }
        }
        result = target;
        break;
    }
    case 5: {
        jlong bytes = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(jni, nullptr, firstString);
        check(bytes >= -1, "free space is a count or -1");
        check(!(hasZero(first) || firstIsNull) || bytes == -1, "a null path or one with a zero byte is refused");
        break;
    }
    case 6: {
        jint created = Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(jni, nullptr, firstString, link);
        if (hasZero(first) || hasZero(linkPath) || firstIsNull) {
            check(created == -1, "a null target or a zero byte in either argument is refused");
        }
        if (created == 0) {
            char *stored = GetLinkTarget(linkPath.c_str());
            check(stored != nullptr && stored == first, "the link stores the target as given");
            free(stored);
            unlink(linkPath.c_str());
        }
        break;
    }
    case 7: {
        jstring group = Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(jni, nullptr, firstString);
        check(!(hasZero(first) || firstIsNull) || group == nullptr, "a null path or one with a zero byte is refused");
        if (group != nullptr) {
            struct stat status;
            check(lstat(first.c_str(), &status) == 0, "a group only for a path that exists");
            struct group *entry = getgrgid(status.st_gid);
            const std::string expected = entry != nullptr ? entry->gr_name : std::to_string(int(status.st_gid));
            check(env.bytesOf(group) == expected, "the group's name, or its number signed");
        }
        result = group;
        break;
    }
    case 8:
        result = Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(jni, nullptr);
        check(result != nullptr || struck(), "the real group has a name or a number");
        break;
    case 9: {
        jint mask = jint(first.empty() ? 0 : uint8_t(first[0]) | (second.empty() ? 0 : uint8_t(second[0]) << 8));
        jint before = Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(jni, nullptr);
        jint previous = Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(jni, nullptr, mask);
        check(previous == before, "setUmask answers the mask in force");
        check(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(jni, nullptr) == (mask & 0777),
              "only the permission bits are kept");
        Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(jni, nullptr, previous);
        break;
    }
    default:
        check(Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator(jni, nullptr) ==
                  (geteuid() == 0 ? JNI_TRUE : JNI_FALSE),
              "administrator means effective uid 0");
        checkGetLinkTargetPlain(cString(second));
        break;
    }
    checkGetBytesThrow(env, vmError);
    // Violations abort inside the environment; this also checks the references left.
    env.leaveNative(result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fakejni::Env::abortOnViolation(true);
    buildScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzOne(data, size);
    return 0;
}
