// The entries on the real file system: the paths that matter to memory
// safety (long targets, zero bytes, bytes that are not UTF-8, lengths beyond
// PATH_MAX) next to the ordinary ones, checked against the plain functions
// and the system's own answers.
#include "jniTest.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "nativeUtils.h"

#include <grp.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kTooLong = std::string(PATH_MAX + 10, 'a');

// Bytes this environment's strings can carry: any in the VM-free one, UTF-8
// in a real VM (whose getBytes encodes in it).
bool representable(const std::string &bytes) {
    if (Environment::kPlainBytes) {
        return true;
    }
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 2) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Blocks the library left allocated, where the environment can tell.
int blocksLeft() { return Environment::kSeesOnlyTheLibrarysBlocks ? allocRecord::live() : 0; }

std::string groupName(gid_t gid) {
    struct group *found = getgrgid(gid);
    return found != nullptr ? found->gr_name : std::to_string(int(gid));
}
using Paths = JniTest;

struct PathRow {
    std::string path;
    long long expected;
};

TEST_F(Paths, LinkType) {
    const std::vector<PathRow> rows = {
        {"link", NATIVEUTILS_SYMBOLIC_LINK},      {"dangling", NATIVEUTILS_SYMBOLIC_LINK},
        {"linkToDir", NATIVEUTILS_SYMBOLIC_LINK}, {"linkToDir/", NATIVEUTILS_NOT_A_LINK},
        {"file", NATIVEUTILS_NOT_A_LINK},         {"dir", NATIVEUTILS_NOT_A_LINK},
        {"dir/", NATIVEUTILS_NOT_A_LINK},         {"fifo", NATIVEUTILS_NOT_A_LINK},
        {"missing", NATIVEUTILS_NOT_A_LINK},      {"/", NATIVEUTILS_MOUNT_POINT},
        {"//", NATIVEUTILS_MOUNT_POINT},          {"/.", NATIVEUTILS_MOUNT_POINT},
        {"/proc", NATIVEUTILS_MOUNT_POINT},       {"/proc/", NATIVEUTILS_MOUNT_POINT},
        {"", NATIVEUTILS_NOT_A_LINK},             {kTooLong, NATIVEUTILS_NOT_A_LINK},
        {std::string("link\0x", 6), NATIVEUTILS_NOT_A_LINK},
    };
    vm.isolated([&] {
        scratch::Tree scratch;
        ASSERT_EQ(scratch.problem(), "");
        allocRecord::startRecording();
        for (const PathRow &row : rows) {
            SCOPED_TRACE(row.path.substr(0, 40));
            std::string path = scratch.at(row.path);
            jstring string = vm.string(path);
            vm.enterNative();
            jint type = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(vm.jni(), nullptr, string);
            vm.leaveNative(nullptr);
            EXPECT_EQ(type, row.expected);
            if (path.find('\0') == std::string::npos) {
                EXPECT_EQ(GetLinkType(path.c_str()), row.expected);
            }
        }
        EXPECT_EQ(GetLinkType(nullptr), NATIVEUTILS_NOT_A_LINK);
        EXPECT_EQ(vm.takeException(), "");
        EXPECT_EQ(blocksLeft(), 0) << "native strings not released";
    });
}

TEST_F(Paths, LinkTarget) {
    struct Row {
        std::string path;
        bool isNull;
        std::string target;
    };
    const std::vector<Row> rows = {
        {"link", false, "file"},
        {"dangling", false, "missing"},
        {"binary", false, "\xff\xfe\x80"},
        {"long", false, scratch::kLongTarget},
        {"file", true, ""},
        {"dir", true, ""},
        {"missing", true, ""},
        {"", true, ""},
        {kTooLong, true, ""},
        {std::string("link\0", 5), true, ""},
    };
    vm.isolated([&] {
        scratch::Tree scratch;
        ASSERT_EQ(scratch.problem(), "");
        allocRecord::startRecording();
        for (const Row &row : rows) {
            if (!representable(row.target)) {
                continue;
            }
            SCOPED_TRACE(row.path.substr(0, 40));
            std::string path = scratch.at(row.path);
            jstring string = vm.string(path);
            vm.enterNative();
            jstring target =
                Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(vm.jni(), nullptr, string);
            target = static_cast<jstring>(vm.leaveNative(target));
            EXPECT_EQ(target == nullptr, row.isNull);
            if (target != nullptr) {
                EXPECT_EQ(vm.bytesOf(target), row.target);
            }
            if (path.find('\0') == std::string::npos) {
                char *plain = GetLinkTarget(path.c_str());
                EXPECT_EQ(plain == nullptr, row.isNull);
                if (plain != nullptr) {
                    EXPECT_EQ(std::string(plain), row.target);
                }
                free(plain);
            }
        }
        EXPECT_EQ(GetLinkTarget(nullptr), nullptr);
        EXPECT_EQ(blocksLeft(), 0) << "native strings not released";
    });
}

TEST_F(Paths, FreeSpace) {
    vm.isolated([&] {
        scratch::Tree scratch;
        ASSERT_EQ(scratch.problem(), "");
        allocRecord::startRecording();
        auto freeSpace = [&](const std::string &path) {
            jstring string = vm.string(path);
            vm.enterNative();
            jlong bytes = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(vm.jni(), nullptr, string);
            vm.leaveNative(nullptr);
            return bytes;
        };
        EXPECT_EQ(freeSpace("/proc"), 0);
        EXPECT_EQ(freeSpace(scratch.at("missing")), -1);
        EXPECT_EQ(freeSpace(kTooLong), -1);
        EXPECT_EQ(freeSpace(scratch.path() + std::string("\0/missing", 9)), -1);
        // Other processes write to the same file system meanwhile: bracket the answer.
        struct statvfs before, after;
        ASSERT_EQ(statvfs(scratch.path().c_str(), &before), 0);
        jlong bytes = freeSpace(scratch.at("file"));
        ASSERT_EQ(statvfs(scratch.path().c_str(), &after), 0);
        long double low = (long double)before.f_frsize * std::min(before.f_bavail, after.f_bavail);
        long double high = (long double)before.f_frsize * std::max(before.f_bavail, after.f_bavail);
        EXPECT_GE((long double)bytes, low * 0.99L);
        EXPECT_LE((long double)bytes, high * 1.01L);
        EXPECT_EQ(blocksLeft(), 0) << "native strings not released";
    });
}

TEST_F(Paths, CreateSymlink) {
    struct Row {
        std::string target;
        std::string link;
        int expected;
        std::string absent;  // a name that must not exist afterwards
    };
    const std::vector<Row> rows = {
        {"relative/target", "new1", 0, ""},
        {"\xff\xfe\x80", "new2", 0, ""},
        {scratch::kLongTarget, "new3", 0, ""},
        {"missing", "\xc3\xa9t\xe9", 0, ""},
        {"other", "file", -1, ""},
        {"other", "link", -1, ""},
        {"other", "nodir/new", -1, "nodir"},
        {"other", "", -1, ""},
        {std::string("cut\0off", 7), "new4", -1, "new4"},
        {"other", std::string("new5\0x", 6), -1, "new5"},
    };
    vm.isolated([&] {
        scratch::Tree scratch;
        ASSERT_EQ(scratch.problem(), "");
        allocRecord::startRecording();
        for (const Row &row : rows) {
            if (!representable(row.target) || !representable(row.link)) {
                continue;
            }
            SCOPED_TRACE(row.link);
            jstring target = vm.string(row.target);
            jstring link = vm.string(row.link.empty() ? "" : scratch.at(row.link));
            vm.enterNative();
            jint result = Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(vm.jni(), nullptr, target, link);
            vm.leaveNative(nullptr);
            EXPECT_EQ(result, row.expected);
            if (result == 0) {
                char *stored = GetLinkTarget(scratch.at(row.link).c_str());
                ASSERT_NE(stored, nullptr);
                EXPECT_EQ(std::string(stored), row.target);
                free(stored);
            }
            if (!row.absent.empty()) {
                struct stat status;
                EXPECT_NE(lstat(scratch.at(row.absent).c_str(), &status), 0);
            }
        }
        // Existing entries are left as they were.
        EXPECT_EQ(GetLinkType(scratch.at("file").c_str()), NATIVEUTILS_NOT_A_LINK);
        char *stored = GetLinkTarget(scratch.at("link").c_str());
        EXPECT_STREQ(stored, "file");
        free(stored);
        EXPECT_EQ(vm.takeException(), "");
        EXPECT_EQ(blocksLeft(), 0) << "native strings not released";
    });
}

TEST_F(Paths, Groups) {
    vm.isolated([&] {
        scratch::Tree scratch;
        ASSERT_EQ(scratch.problem(), "");
        allocRecord::startRecording();
        auto fileGroup = [&](const std::string &path) -> std::string {
            jstring string = vm.string(path);
            vm.enterNative();
            jstring name = Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(vm.jni(), nullptr, string);
            name = static_cast<jstring>(vm.leaveNative(name));
            return name == nullptr ? "(null)" : vm.bytesOf(name);
        };
        struct stat status;
        ASSERT_EQ(lstat(scratch.at("file").c_str(), &status), 0);
        EXPECT_EQ(fileGroup(scratch.at("file")), groupName(status.st_gid));
        EXPECT_EQ(fileGroup(scratch.at("missing")), "(null)");
        EXPECT_EQ(fileGroup(kTooLong), "(null)");
        EXPECT_EQ(fileGroup(scratch.at("file") + std::string("\0", 1)), "(null)");
        // A link's own group, numbered when the database has no name for it.
        const gid_t unnamed = 4294967294u;
        if (getgrgid(unnamed) == nullptr && lchown(scratch.at("dangling").c_str(), uid_t(-1), unnamed) == 0) {
            EXPECT_EQ(fileGroup(scratch.at("dangling")), "-2");
        } else {
            printf("skipped the unnamed group: cannot give a link group %u\n", unnamed);
        }

        vm.enterNative();
        jstring real = Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(vm.jni(), nullptr);
        real = static_cast<jstring>(vm.leaveNative(real));
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(vm.bytesOf(real), groupName(getgid()));
        EXPECT_EQ(blocksLeft(), 0) << "native strings not released";
    });
}

// These three must not touch the environment: a null one would crash.
TEST_F(Paths, UmaskAndAdministratorNeedNoEnvironment) {
    vm.isolated([&] {
        const mode_t saved = umask(022);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator(nullptr, nullptr),
                  geteuid() == 0 ? JNI_TRUE : JNI_FALSE);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 022);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 022);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(nullptr, nullptr, 077), 022);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 077);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(nullptr, nullptr, -1), 077);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 0777);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(nullptr, nullptr, 022 | S_ISGID), 0777);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 022);
        umask(saved);
    });
}

}  // namespace
