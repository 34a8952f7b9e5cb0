/*
 * Builds the table of JNI entries, deriving much of each row from the C++ type of the exported
 * function. entryOf is instantiated per function: descriptorOf and stringsOf read its parameter
 * types, and callOf gives all rows one call signature that passes on the members of Arguments the
 * function takes. The last column gives the expected answer as text, a constant or one asked of
 * the system at that moment. table builds the rows on first use, and named searches them.
 */
#include "entryTable.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"

#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <tuple>
#include <type_traits>

namespace entries {

// isReference stays false, so number(0) and nullReference() compare unequal.
Value number(long long value) {
    Value result;
    result.number = value;
    return result;
}

Value reference(jobject value) {
    Value result;
    result.isReference = true;
    result.reference = value;
    return result;
}

namespace {

std::string quoted(const std::string &text) { return '"' + text + '"'; }

std::string groupName(gid_t gid) {
    struct group *found = getgrgid(gid);
    return found != nullptr ? found->gr_name : std::to_string(int(gid));
}

std::string maskInForce() {
    // umask can only be read by setting it, so it is 0 for a moment and then restored. The mask
    // belongs to the process: a file another thread creates in between gets no masking. The text
    // is decimal, so 022 reads 18.
    mode_t mask = umask(0);
    umask(mask);
    return std::to_string(mask);
}

std::string groupOfFile(const std::string &tree) {
    struct stat status;
    // lstat reads the entry itself rather than a link's target. A failure gives null without
    // quotes, which no quoted group name can equal.
    return lstat((tree + "/file").c_str(), &status) == 0 ? quoted(groupName(status.st_gid)) : "null";
}

// How an entry is called and what it is, from its function's type (the
// JNI header javac generates for NativeUtils): the descriptor, the Strings
// it takes and the arguments it is given.
template <typename T>
const char *descriptorOf() {
    if constexpr (std::is_same_v<T, jstring>) {
        return "Ljava/lang/String;";
    } else if constexpr (std::is_same_v<T, jint>) {
        return "I";
    } else if constexpr (std::is_same_v<T, jlong>) {
        return "J";
    } else {
        static_assert(std::is_same_v<T, jboolean>, "a Java type the table does not know");
        return "Z";
    }
}

template <typename R, typename... P>
std::string descriptorOf(R (*)(JNIEnv *, jclass, P...)) {
    // Two jstrings and a jint result give (Ljava/lang/String;Ljava/lang/String;)I. The empty
    // string at the start lets the fold work with no parameters, as in ()I.
    return "(" + (std::string() + ... + descriptorOf<P>()) + ")" + descriptorOf<R>();
}

template <typename R, typename... P>
int stringsOf(R (*)(JNIEnv *, jclass, P...)) {
    return (0 + ... + (std::is_same_v<P, jstring> ? 1 : 0));
}

// The unnamed function pointer only lets R and P be deduced; the call goes through the template
// argument. Branches that do not fit P are discarded at compile time, so each instantiation makes
// one kind of call.
template <auto function, typename R, typename... P>
Value callAs(R (*)(JNIEnv *, jclass, P...), JNIEnv *env, jclass type, const Arguments &a) {
    R result;
    if constexpr (sizeof...(P) == 0) {
        result = function(env, type);
    } else if constexpr (std::is_same_v<std::tuple<P...>, std::tuple<jstring>>) {
        result = function(env, type, a.first);
    } else if constexpr (std::is_same_v<std::tuple<P...>, std::tuple<jstring, jstring>>) {
        result = function(env, type, a.first, a.second);
    } else {
        static_assert(std::is_same_v<std::tuple<P...>, std::tuple<jint>>,
                      "parameters that entries::Arguments does not hold: add them there");
        result = function(env, type, a.mask);
    }
    if constexpr (std::is_same_v<R, jstring>) {
        return reference(result);
    } else {
        return number(result);
    }
}

template <auto function>
Value callOf(JNIEnv *env, jclass type, const Arguments &arguments) {
    return callAs<function>(function, env, type, arguments);
}

template <auto function>
Entry entryOf(const char *name, bool hasFailure, Value failure, std::array<const char *, 2> paths,
              std::string (*expected)(const std::string &)) {
    // One static per function, so the pointer the row keeps stays valid after entryOf returns.
    static const std::string descriptor = descriptorOf(function);
    return {name, descriptor.c_str(), stringsOf(function), hasFailure, failure, {paths[0], paths[1]},
            callOf<function>, expected};
}

// A row: the Java method's name, then whether it can fail and its failure
// result, the paths of a call that succeeds, and what that call answers.
#define ENTRY(name, ...) entryOf<&Java_com_qel_yoz_common_core_utils_NativeUtils_##name>(#name, __VA_ARGS__)

}  // namespace

const std::vector<Entry> &table() {
    // Built once, on the first call; references to rows stay valid because the vector never
    // changes.
    static const std::vector<Entry> rows = {
        ENTRY(nativeGetLinkType, true, number(0), {"link", nullptr}, [](const std::string &) -> std::string { return "1"; }),
        ENTRY(nativeGetLinkTarget, true, nullReference(), {"link", nullptr},
              [](const std::string &) -> std::string { return quoted("file"); }),
        // /proc has no blocks: an answer that does not drift.
        ENTRY(nativeGetFreeSpace, true, number(-1), {"/proc", nullptr},
              [](const std::string &) -> std::string { return "0"; }),
        ENTRY(isAdministrator, false, number(0), {nullptr, nullptr},
              [](const std::string &) -> std::string { return geteuid() == 0 ? "1" : "0"; }),
        ENTRY(createSymlink, true, number(-1), {"file", "new"}, [](const std::string &) -> std::string { return "0"; }),
        ENTRY(getUmask, false, number(0), {nullptr, nullptr}, [](const std::string &) { return maskInForce(); }),
        ENTRY(setUmask, false, number(0), {nullptr, nullptr}, [](const std::string &) { return maskInForce(); }),
        ENTRY(getFileGroup, true, nullReference(), {"file", nullptr}, groupOfFile),
        ENTRY(getEffectiveGroup, true, nullReference(), {nullptr, nullptr},
              [](const std::string &) { return quoted(groupName(getgid())); }),
    };
    return rows;
}

const Entry &named(const std::string &name) {
    for (const Entry &entry : table()) {
        if (name == entry.name) {
            return entry;
        }
    }
    fprintf(stderr, "no entry named %s in the table\n", name.c_str());
    abort();
}

// The name is appended as it stands, which holds while no method name has an underscore: JNI
// writes one as _1 in symbols.
std::string symbolOf(const Entry &entry) { return std::string("Java_com_qel_yoz_common_core_utils_NativeUtils_") + entry.name; }

// hasFailure is tested first because rows such as isAdministrator store 0 as their failure, and 0
// is also a valid answer there.
bool isFailure(const Entry &entry, const Value &value) { return entry.hasFailure && value == entry.failure; }

}  // namespace entries
