#include "entryTable.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"

#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace entries {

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
    mode_t mask = umask(0);
    umask(mask);
    return std::to_string(mask);
}

std::string groupOfFile(const std::string &tree) {
    struct stat status;
    return lstat((tree + "/file").c_str(), &status) == 0 ? quoted(groupName(status.st_gid)) : "null";
}

}  // namespace

const std::vector<Entry> &table() {
    static const std::vector<Entry> rows = {
        {"nativeGetLinkType", "(Ljava/lang/String;)I", 1, true, number(0), {"link", nullptr},
         [](JNIEnv *env, jclass type, const Arguments &a) {
             return number(Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(env, type, a.first));
         },
         [](const std::string &) -> std::string { return "1"; }},
        {"nativeGetLinkTarget", "(Ljava/lang/String;)Ljava/lang/String;", 1, true, nullReference(), {"link", nullptr},
         [](JNIEnv *env, jclass type, const Arguments &a) {
             return reference(Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(env, type, a.first));
         },
         [](const std::string &) -> std::string { return quoted("file"); }},
        // /proc has no blocks: an answer that does not drift.
        {"nativeGetFreeSpace", "(Ljava/lang/String;)J", 1, true, number(-1), {"/proc", nullptr},
         [](JNIEnv *env, jclass type, const Arguments &a) {
             return number(Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(env, type, a.first));
         },
         [](const std::string &) -> std::string { return "0"; }},
        {"isAdministrator", "()Z", 0, false, number(0), {nullptr, nullptr},
         [](JNIEnv *env, jclass type, const Arguments &) {
             return number(Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator(env, type));
         },
         [](const std::string &) -> std::string { return geteuid() == 0 ? "1" : "0"; }},
        {"createSymlink", "(Ljava/lang/String;Ljava/lang/String;)I", 2, true, number(-1), {"file", "new"},
         [](JNIEnv *env, jclass type, const Arguments &a) {
             return number(Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(env, type, a.first, a.second));
         },
         [](const std::string &) -> std::string { return "0"; }},
        {"getUmask", "()I", 0, false, number(0), {nullptr, nullptr},
         [](JNIEnv *env, jclass type, const Arguments &) {
             return number(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(env, type));
         },
         [](const std::string &) { return maskInForce(); }},
        {"setUmask", "(I)I", 0, false, number(0), {nullptr, nullptr},
         [](JNIEnv *env, jclass type, const Arguments &a) {
             return number(Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(env, type, a.mask));
         },
         [](const std::string &) { return maskInForce(); }},
        {"getFileGroup", "(Ljava/lang/String;)Ljava/lang/String;", 1, true, nullReference(), {"file", nullptr},
         [](JNIEnv *env, jclass type, const Arguments &a) {
             return reference(Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(env, type, a.first));
         },
         groupOfFile},
        {"getEffectiveGroup", "()Ljava/lang/String;", 0, true, nullReference(), {nullptr, nullptr},
         [](JNIEnv *env, jclass type, const Arguments &) {
             return reference(Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(env, type));
         },
         [](const std::string &) { return quoted(groupName(getgid())); }},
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

std::string symbolOf(const Entry &entry) { return std::string("Java_com_qel_yoz_common_core_utils_NativeUtils_") + entry.name; }

bool isFailure(const Entry &entry, const Value &value) { return entry.hasFailure && value == entry.failure; }

}  // namespace entries
