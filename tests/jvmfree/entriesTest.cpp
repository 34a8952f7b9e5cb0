// The entries on the real file system, through the test environment: the
// paths that matter to memory safety (long targets, zero bytes, bytes that
// are not UTF-8, lengths beyond PATH_MAX) next to the ordinary ones.
#include "allocHooks.h"
#include "fakeJni.h"
#include "support.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "nativeUtils.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using fakejni::Env;
using jvmfree::runInChild;
using jvmfree::Scratch;

// PATH_MAX counts the terminating zero, so PATH_MAX - 1 bytes is the longest target symlink()
// takes. readlink() adds no zero of its own, so a reader needs room for one byte more than this.
const std::string kLongTarget(PATH_MAX - 1, 't');

// file, dir, fifo, link -> file, dangling -> missing, linkToDir -> dir,
// binary -> bytes that are not UTF-8, long -> a target of PATH_MAX - 1 bytes.
void makeTree(const Scratch &s) {
    // ASSERT_* returns from makeTree only: after a failed step the rest of the tree is missing and
    // the calling test still runs on.
    FILE *file = fopen(s.at("file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    ASSERT_EQ(mkdir(s.at("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(s.at("fifo").c_str(), 0644), 0);
    // symlink() stores its first argument as given, and a relative target is resolved from the
    // link's own directory, so these work wherever the scratch tree lies.
    ASSERT_EQ(symlink("file", s.at("link").c_str()), 0);
    ASSERT_EQ(symlink("missing", s.at("dangling").c_str()), 0);
    ASSERT_EQ(symlink("dir", s.at("linkToDir").c_str()), 0);
    ASSERT_EQ(symlink("\xff\xfe\x80", s.at("binary").c_str()), 0);
    ASSERT_EQ(symlink(kLongTarget.c_str(), s.at("long").c_str()), 0);
}

// A path as given in a row: relative ones are taken in the scratch tree.
std::string pathIn(const Scratch &s, const std::string &path) {
    // An empty path stays empty, so that its row tests "" itself and not the scratch directory.
    // "link" becomes a path in the tree; "/proc" passes unchanged.
    return path.empty() || path[0] == '/' ? path : s.at(path);
}

// Beyond PATH_MAX with or without the scratch directory in front, so system calls refuse it either
// way.
const std::string kTooLong = std::string(PATH_MAX + 10, 'a');

struct PathRow {
    std::string path;
    long long expected;
};

// Runs each row through the JNI entry and, where a C string can carry the path, through
// GetLinkType as well; both must give the same answer.
TEST(Entries, LinkType) {
    // A trailing slash makes the system follow a link, so "linkToDir" is a link but "linkToDir/"
    // is the directory behind it. The row with a zero byte gives its length, 6, because a plain
    // literal would end at the zero. Cut there it would name "link" and answer as a symbolic link,
    // so the expected value shows that the path is refused and not shortened.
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
    Scratch scratch;
    EXPECT_EQ(0, runInChild([&] {
        makeTree(scratch);
        Env env;
        // Taken before the first call and compared after the last: one native string left
        // unreleased by any row makes the two counts differ.
        const long blocks = allochooks::liveBlocks();
        for (const PathRow &row : rows) {
            SCOPED_TRACE(row.path.substr(0, 40));
            std::string path = pathIn(scratch, row.path);
            jstring string = env.newString(path);
            env.enterNative();
            jint type = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(env.jni(), nullptr, string);
            env.leaveNative(nullptr);
            EXPECT_EQ(type, row.expected);
            // c_str() would end at the zero and pass "link", which is a symbolic link, so such
            // rows go through the JNI entry alone.
            if (path.find('\0') == std::string::npos) {
                EXPECT_EQ(GetLinkType(path.c_str()), row.expected);
            }
        }
        EXPECT_EQ(GetLinkType(nullptr), NATIVEUTILS_NOT_A_LINK);
        EXPECT_FALSE(env.exceptionPending());
        EXPECT_EQ(allochooks::liveBlocks(), blocks) << "native strings not released";
        EXPECT_DISCIPLINE(env);
    }));
}

TEST(Entries, LinkTarget) {
    // isNull is kept apart from target so that a null result is not taken for an empty string;
    // target is compared only when a result came back.
    struct Row {
        std::string path;
        bool isNull;
        std::string target;
    };
    // The "long" row must come back whole, all PATH_MAX - 1 bytes, and the "binary" row byte for
    // byte. The last row is "link" plus one zero byte, 5 in all: treated as plain "link" it would
    // answer "file".
    const std::vector<Row> rows = {
        {"link", false, "file"},
        {"dangling", false, "missing"},
        {"binary", false, "\xff\xfe\x80"},
        {"long", false, kLongTarget},
        {"file", true, ""},
        {"dir", true, ""},
        {"missing", true, ""},
        {"", true, ""},
        {kTooLong, true, ""},
        {std::string("link\0", 5), true, ""},
    };
    Scratch scratch;
    EXPECT_EQ(0, runInChild([&] {
        makeTree(scratch);
        Env env;
        const long blocks = allochooks::liveBlocks();
        for (const Row &row : rows) {
            SCOPED_TRACE(row.path.substr(0, 40));
            std::string path = pathIn(scratch, row.path);
            jstring string = env.newString(path);
            env.enterNative();
            jstring target =
                Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(env.jni(), nullptr, string);
            env.leaveNative(target);
            EXPECT_EQ(target == nullptr, row.isNull);
            if (target != nullptr) {
                EXPECT_EQ(env.bytesOf(target), row.target);
            }
            if (path.find('\0') == std::string::npos) {
                // The caller owns this string. It is freed within the row because it would
                // otherwise count as a live block at the end; free() accepts the null of the
                // failing rows.
                char *plain = GetLinkTarget(path.c_str());
                EXPECT_EQ(plain == nullptr, row.isNull);
                if (plain != nullptr) {
                    EXPECT_EQ(std::string(plain), row.target);
                }
                free(plain);
            }
        }
        EXPECT_EQ(GetLinkTarget(nullptr), nullptr);
        EXPECT_EQ(allochooks::liveBlocks(), blocks) << "native strings not released";
        EXPECT_DISCIPLINE(env);
    }));
}

TEST(Entries, FreeSpace) {
    Scratch scratch;
    EXPECT_EQ(0, runInChild([&] {
        makeTree(scratch);
        Env env;
        const long blocks = allochooks::liveBlocks();
        auto freeSpace = [&](const std::string &path) {
            jstring string = env.newString(path);
            env.enterNative();
            jlong bytes = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(env.jni(), nullptr, string);
            env.leaveNative(nullptr);
            return bytes;
        };
        // procfs reports no available blocks, so 0 is a valid answer here, distinct from the -1 of
        // a failure.
        EXPECT_EQ(freeSpace("/proc"), 0);
        EXPECT_EQ(freeSpace(scratch.at("missing")), -1);
        EXPECT_EQ(freeSpace(kTooLong), -1);
        // Cut at the zero byte this would be the scratch directory, which exists and has a free
        // space to report; -1 shows that it was refused.
        EXPECT_EQ(freeSpace(scratch.path() + std::string("\0/missing", 9)), -1);
        // Other processes write to the same file system meanwhile: bracket the answer.
        struct statvfs before, after;
        ASSERT_EQ(statvfs(scratch.path().c_str(), &before), 0);
        jlong bytes = freeSpace(scratch.at("file"));
        ASSERT_EQ(statvfs(scratch.path().c_str(), &after), 0);
        // Free space may rise or fall between the two samples, hence min and max, and 1% of slack
        // covers a swing outside them. With 4096-byte fragments and 1,000,000 available both
        // times, answers from 4,055,040,000 to 4,136,960,000 pass. The long double keeps the
        // product from overflowing an integer.
        long double low = (long double)before.f_frsize * std::min(before.f_bavail, after.f_bavail);
        long double high = (long double)before.f_frsize * std::max(before.f_bavail, after.f_bavail);
        EXPECT_GE((long double)bytes, low * 0.99L);
        EXPECT_LE((long double)bytes, high * 1.01L);
        EXPECT_EQ(allochooks::liveBlocks(), blocks) << "native strings not released";
        EXPECT_DISCIPLINE(env);
    }));
}

TEST(Entries, CreateSymlink) {
    struct Row {
        std::string target;
        std::string link;
        int expected;
        std::string absent;  // a name that must not exist afterwards
    };
    // The first four rows must succeed, whatever bytes the target or the name holds. The next four
    // fail in the system call: a name already taken twice, a missing parent, an empty name. In the
    // last two, a string cut at its zero byte would have made "new4" pointing to "cut", or "new5"
    // pointing to "other".
    const std::vector<Row> rows = {
        {"relative/target", "new1", 0, ""},
        {"\xff\xfe\x80", "new2", 0, ""},
        {kLongTarget, "new3", 0, ""},
        {"missing", "\xc3\xa9t\xe9", 0, ""},
        {"other", "file", -1, ""},
        {"other", "link", -1, ""},
        {"other", "nodir/new", -1, "nodir"},
        {"other", "", -1, ""},
        {std::string("cut\0off", 7), "new4", -1, "new4"},
        {"other", std::string("new5\0x", 6), -1, "new5"},
    };
    Scratch scratch;
    EXPECT_EQ(0, runInChild([&] {
        makeTree(scratch);
        Env env;
        const long blocks = allochooks::liveBlocks();
        for (const Row &row : rows) {
            SCOPED_TRACE(row.link);
            jstring target = env.newString(row.target);
            // An empty name is passed on as it is; joined to the scratch path it would no longer
            // test an empty link.
            jstring link = env.newString(row.link.empty() ? "" : scratch.at(row.link));
            env.enterNative();
            jint result = Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(env.jni(), nullptr, target, link);
            env.leaveNative(nullptr);
            EXPECT_EQ(result, row.expected);
            if (result == 0) {
                // Reads the link back, so a target stored short or altered is noticed even though
                // the entry answered 0.
                char *stored = GetLinkTarget(scratch.at(row.link).c_str());
                ASSERT_NE(stored, nullptr);
                EXPECT_EQ(std::string(stored), row.target);
                free(stored);
            }
            if (!row.absent.empty()) {
                struct stat status;
                // lstat() and not stat(): a link wrongly made here would dangle, and stat() would
                // fail on it as if nothing were there.
                EXPECT_NE(lstat(scratch.at(row.absent).c_str(), &status), 0);
            }
        }
        // Existing entries are left as they were.
        EXPECT_EQ(GetLinkType(scratch.at("file").c_str()), NATIVEUTILS_NOT_A_LINK);
        // The "link" row asked for the target "other", so "file" shows that the existing link was
        // not replaced.
        char *stored = GetLinkTarget(scratch.at("link").c_str());
        EXPECT_STREQ(stored, "file");
        free(stored);
        EXPECT_FALSE(env.exceptionPending());
        EXPECT_EQ(allochooks::liveBlocks(), blocks) << "native strings not released";
        EXPECT_DISCIPLINE(env);
    }));
}

// A group without a name is written as a signed int, so 4294967294 gives "-2". The name is copied
// into the string at once, since a later getgrgid() may overwrite its static storage.
std::string groupName(gid_t gid) {
    struct group *found = getgrgid(gid);
    return found != nullptr ? found->gr_name : std::to_string(int(gid));
}

TEST(Entries, Groups) {
    Scratch scratch;
    EXPECT_EQ(0, runInChild([&] {
        makeTree(scratch);
        Env env;
        const long blocks = allochooks::liveBlocks();
        auto fileGroup = [&](const std::string &path) -> std::string {
            jstring string = env.newString(path);
            env.enterNative();
            jstring name = Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(env.jni(), nullptr, string);
            env.leaveNative(name);
            return name == nullptr ? "(null)" : env.bytesOf(name);
        };
        struct stat status;
        ASSERT_EQ(lstat(scratch.at("file").c_str(), &status), 0);
        EXPECT_EQ(fileGroup(scratch.at("file")), groupName(status.st_gid));
        EXPECT_EQ(fileGroup(scratch.at("missing")), "(null)");
        EXPECT_EQ(fileGroup(kTooLong), "(null)");
        // Without its trailing zero byte this path is the file itself, whose group was found
        // above.
        EXPECT_EQ(fileGroup(scratch.at("file") + std::string("\0", 1)), "(null)");
        // A link's own group, numbered when the database has no name for it.
        const gid_t unnamed = 4294967294u;
        // lchown() changes the link and not its target, and uid_t(-1) leaves the owner alone.
        // Giving away a group usually needs privileges, hence the branch that skips. As the link
        // dangles, an answer can come only from the link itself.
        if (getgrgid(unnamed) == nullptr && lchown(scratch.at("dangling").c_str(), uid_t(-1), unnamed) == 0) {
            EXPECT_EQ(fileGroup(scratch.at("dangling")), "-2");
        } else {
            printf("skipped the unnamed group: cannot give a link group %u\n", unnamed);
        }

        env.enterNative();
        jstring real = Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(env.jni(), nullptr);
        env.leaveNative(real);
        ASSERT_NE(real, nullptr);
        // The expected group is the real one, from getgid(); in a set-group-ID process it would
        // differ from getegid().
        EXPECT_EQ(env.bytesOf(real), groupName(getgid()));
        EXPECT_EQ(allochooks::liveBlocks(), blocks) << "native strings not released";
        EXPECT_DISCIPLINE(env);
    }));
}

// These three must not touch the environment: a null one would crash.
TEST(Entries, UmaskAndAdministratorNeedNoEnvironment) {
    EXPECT_EQ(0, runInChild([] {
        // The mask belongs to the whole process. Setting 022 gives the checks a known start, and
        // the old value is put back at the end.
        const mode_t saved = umask(022);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator(nullptr, nullptr),
                  geteuid() == 0 ? JNI_TRUE : JNI_FALSE);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 022);
        // umask() can report the mask only by setting a new one, so a second read shows that the
        // first left it as it was.
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 022);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(nullptr, nullptr, 077), 022);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 077);
        // Each setUmask answers the mask before it. Only the permission bits are kept: -1 becomes
        // 0777, and 022 | S_ISGID, which is 02022, becomes 022.
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(nullptr, nullptr, -1), 077);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 0777);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(nullptr, nullptr, 022 | S_ISGID), 0777);
        EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(nullptr, nullptr), 022);
        umask(saved);
    }));
}

}  // namespace
