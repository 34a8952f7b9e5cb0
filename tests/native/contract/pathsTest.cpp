// The entries on the real file system: the paths that matter to memory
// safety (long targets, zero bytes, bytes that are not UTF-8, lengths beyond
// PATH_MAX) next to the ordinary ones, checked against the plain functions
// and the system's own answers.
#include "jniTest.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "nativeUtils.h"
#include "privateMounts.h"

#include <grp.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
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

// --- groups of a group file of the test's own ---------------------------------------

// The first lookup buffer's size, and the most the library tries.
constexpr size_t kFirstGroupBuffer = 16768;
constexpr size_t kMostGroupBuffer = kFirstGroupBuffer << 8;

struct GroupRow {
    const char *what;
    gid_t gid;
    std::string entry;     // its line in the group file; empty: none
    std::string expected;  // what both entries answer for it
};

std::string membersLine(int count, size_t nameLength) {
    std::string line;
    char name[24];
    for (int i = 1; i <= count; ++i) {
        snprintf(name, sizeof name, "member%05d", i);
        line += (i > 1 ? "," : "") + std::string(name) + std::string(nameLength > 11 ? nameLength - 11 : 0, 'x');
    }
    return line;
}

// Entries of every size the lookup meets: one with an empty name, one that
// fits the first buffer, two that need it doubled several times (3,000 and
// 50,000 short member names: some 36 KB and 1 MB), a gid without an entry,
// and one beyond the most the lookup tries (5 MB).
const std::vector<GroupRow> &groupRows() {
    static const std::vector<GroupRow> rows = [] {
        std::vector<GroupRow> made = {
            // First: the C library's scan of the file stops at a line too long
            // for the buffer, whichever group is asked for.
            {"an empty name", 54003, ":x:54003:", "54003"},
            {"a few members", 54010, "fewgroup:x:54010:" + membersLine(10, 11), "fewgroup"},
            {"3,000 members", 54000, "biggroup:x:54000:" + membersLine(3000, 11), "biggroup"},
            {"50,000 members", 54001, "hugegroup:x:54001:" + membersLine(50000, 11), "hugegroup"},
            {"no entry", 54004, "", "54004"},
            {"beyond the bound", 54002, "toobig:x:54002:" + membersLine(20000, 250), "54002"},
        };
        return made;
    }();
    return rows;
}

std::string groupFileContent() {
    std::string content = "root:x:0:\n";
    for (const GroupRow &row : groupRows()) {
        content += row.entry.empty() ? "" : row.entry + "\n";
    }
    return content;
}

// Why a group file of the test's own cannot be had here; "" when it can.
std::string whyNoGroupFile() {
    if (geteuid() != 0) {
        return "not root: cannot bind a group file over /etc/group or give files other groups";
    }
    return privateMounts::inChild(privateMounts::enter);
}

class GroupFileTest : public JniTest {
protected:
    void SetUp() override {
        JniTest::SetUp();
        std::string why = whyNoGroupFile();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    std::string fileGroup(const std::string &path) {
        jstring string = vm.string(path);
        vm.enterNative();
        jstring name = Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(vm.jni(), nullptr, string);
        name = static_cast<jstring>(vm.leaveNative(name));
        return name == nullptr ? "(null)" : vm.bytesOf(name);
    }
    // getEffectiveGroup on this thread with `gid` as its real group.
    std::string effectiveGroup(gid_t gid) {
        gid_t own = getgid();
        if (!privateMounts::setThreadRealGid(gid)) {
            return "(cannot take gid " + std::to_string(gid) + ")";
        }
        vm.enterNative();
        jstring name = Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(vm.jni(), nullptr);
        name = static_cast<jstring>(vm.leaveNative(name));
        std::string answer = name == nullptr ? "(null)" : vm.bytesOf(name);
        EXPECT_TRUE(privateMounts::setThreadRealGid(own));
        return answer;
    }
    // A file of the scratch tree owned by each row's group, in the rows' order.
    std::vector<std::string> ownedFiles(const scratch::Tree &scratch) {
        std::vector<std::string> files;
        for (const GroupRow &row : groupRows()) {
            std::string path = scratch / ("owned" + std::to_string(row.gid));
            FILE *file = fopen(path.c_str(), "w");
            EXPECT_NE(file, nullptr) << path;
            if (file != nullptr) {
                fclose(file);
            }
            EXPECT_EQ(chown(path.c_str(), uid_t(-1), row.gid), 0) << strerror(errno);
            files.push_back(path);
        }
        return files;
    }
    // No lookup buffer of any size the library tries is left.
    static void expectNoBufferLeft() {
        for (size_t size = kFirstGroupBuffer; size <= kMostGroupBuffer; size *= 2) {
            EXPECT_EQ(allocRecord::liveOfSize(size), 0) << "a lookup buffer of " << size << " bytes was left";
        }
    }
};

// A group is named whatever the length of its member list, up to the bound,
// by both entries; beyond it, with an empty name or without an entry, the
// number answers. Every buffer is released.
TEST_F(GroupFileTest, NamesEveryGroupUpToTheBound) {
    vm.isolated([&] {
        scratch::Tree scratch;
        ASSERT_EQ(scratch.problem(), "");
        std::vector<std::string> files = ownedFiles(scratch);
        privateMounts::GroupFile groups(scratch / "group", groupFileContent());
        ASSERT_EQ(groups.problem(), "");
        allocRecord::startRecording();
        for (size_t i = 0; i < groupRows().size(); ++i) {
            const GroupRow &row = groupRows()[i];
            SCOPED_TRACE(row.what);
            EXPECT_EQ(fileGroup(files[i]), row.expected);
            EXPECT_EQ(effectiveGroup(row.gid), row.expected);
        }
        allocRecord::stopRecording();
        expectNoBufferLeft();
        EXPECT_EQ(blocksLeft(), 0) << "blocks left";
        EXPECT_EQ(vm.takeException(), "");
    });
}

// No room for a retry answers the number, as no room for the first lookup
// does; the buffer of the attempt before is released all the same.
TEST_F(GroupFileTest, ARefusedRetryAnswersTheNumber) {
    struct Refusal {
        size_t row;     // of groupRows()
        size_t buffer;  // the size refused
    };
    const Refusal refusals[] = {{2, kFirstGroupBuffer}, {2, kFirstGroupBuffer * 2}, {3, kFirstGroupBuffer * 16}};
    vm.isolated([&] {
        scratch::Tree scratch;
        ASSERT_EQ(scratch.problem(), "");
        std::vector<std::string> files = ownedFiles(scratch);
        privateMounts::GroupFile groups(scratch / "group", groupFileContent());
        ASSERT_EQ(groups.problem(), "");
        for (const Refusal &refusal : refusals) {
            const GroupRow &row = groupRows()[refusal.row];
            SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(refusal.buffer) + " bytes refused");
            for (bool effective : {false, true}) {
                allocRecord::reset();
                allocRecord::startRecording();
                allocRecord::failNextOfSize(refusal.buffer);
                std::string answer = effective ? effectiveGroup(row.gid) : fileGroup(files[refusal.row]);
                allocRecord::stopRecording();
                EXPECT_TRUE(allocRecord::refused()) << "the lookup never asked for " << refusal.buffer << " bytes";
                EXPECT_EQ(answer, std::to_string(row.gid));
                expectNoBufferLeft();
                EXPECT_EQ(blocksLeft(), 0) << "blocks left";
            }
        }
        allocRecord::reset();
        EXPECT_EQ(fileGroup(files[2]), groupRows()[2].expected) << "named again with room";
        EXPECT_EQ(vm.takeException(), "");
    });
}

// An entry of `members` names whose line, its newline included, and the C
// library's pointer per member take `lineAndPointers` bytes: the last
// member's name is padded to that length.
std::string entryTaking(const std::string &name, gid_t gid, int members, size_t lineAndPointers) {
    std::string line = name + ":x:" + std::to_string(gid) + ":" + membersLine(members, 11);
    size_t taken = line.size() + 1 + sizeof(char *) * size_t(members);
    return line + std::string(lineAndPointers > taken ? lineAndPointers - taken : 0, 'x');
}

// The bound is the entry's line and pointers: 200,000 members (the pointers
// alone take 1.6 MB on 64-bit processors) and a line that brings them just
// inside it are named; 32 bytes more answer the number. The entry just
// inside comes first: the C library's scan stops at the one beyond.
TEST_F(GroupFileTest, TheBoundIsTheLineAndAPointerPerMember) {
    constexpr size_t kMostNamed = 4292576;
    constexpr size_t kLeastRefused = 4292608;
    constexpr int kMembers = 200000;
    const GroupRow rows[] = {
        {"just inside the bound", 54101, entryTaking("inside", 54101, kMembers, kMostNamed), "inside"},
        {"just beyond the bound", 54102, entryTaking("beyond", 54102, kMembers, kLeastRefused), "54102"},
    };
    vm.isolated([&] {
        scratch::Tree scratch;
        ASSERT_EQ(scratch.problem(), "");
        privateMounts::GroupFile groups(scratch / "group",
                                        "root:x:0:\n" + rows[0].entry + "\n" + rows[1].entry + "\n");
        ASSERT_EQ(groups.problem(), "");
        allocRecord::startRecording();
        for (const GroupRow &row : rows) {
            SCOPED_TRACE(row.what);
            EXPECT_EQ(row.entry.size() + 1 + sizeof(char *) * kMembers, row.gid == 54101 ? kMostNamed : kLeastRefused);
            EXPECT_EQ(effectiveGroup(row.gid), row.expected);
        }
        allocRecord::stopRecording();
        expectNoBufferLeft();
        EXPECT_EQ(blocksLeft(), 0) << "blocks left";
        EXPECT_EQ(vm.takeException(), "");
    });
}

// The process's resident size in bytes; -1 where it cannot be read.
long residentBytes() {
    long pages = 0, resident = -1;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = -1;
        }
        fclose(statm);
    }
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

// A group entry of `members` names of 7 letters: 240,000 of them make a line
// of 1.9 MB, named only from the largest lookup buffer on.
std::string entryOfShortNames(const std::string &name, gid_t gid, int members) {
    std::string line = name + ":x:" + std::to_string(gid) + ":";
    char member[16];
    for (int i = 0; i < members; ++i) {
        snprintf(member, sizeof member, "%su%06d", i > 0 ? "," : "", i);
        line += member;
    }
    return line;
}

// Linked in only where AddressSanitizer is (the library's object alone may be
// built with it).
extern "C" void __asan_init() __attribute__((weak));

// Why the C library's own allocator is not the one that serves the library
// here (a sanitizer's or valgrind's keeps freed blocks on purpose); "" when it is.
std::string whyNotTheCLibrarysAllocator() {
    if (&__asan_init != nullptr) {
        return "AddressSanitizer's allocator keeps freed blocks in quarantine";
    }
    const char *preloaded = getenv("LD_PRELOAD");
    return preloaded != nullptr && strstr(preloaded, "vgpreload") != nullptr ? "valgrind's allocator serves" : "";
}

// Threads that each name a very long group once and end leave no lookup
// buffer resident: the process holds about what it held after the first
// lookup. Where each thread's malloc arena kept its freed buffer, 64
// threads kept some 250 MB. Each thread has an environment of its own and
// takes the group as its real one.
TEST_F(GroupFileTest, LongLookupsOnManyThreadsLeaveNoMemoryBehind) {
    constexpr int kThreads = 64;
    constexpr gid_t kGid = 54200;
    constexpr long kMostKept = 32L << 20;
    std::string why = whyNotTheCLibrarysAllocator();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    vm.isolated([&] {
        scratch::Tree scratch;
        ASSERT_EQ(scratch.problem(), "");
        // Threads started from this one share its group file.
        privateMounts::GroupFile groups(scratch / "group",
                                        "root:x:0:\n" + entryOfShortNames("long", kGid, 240000) + "\n");
        ASSERT_EQ(groups.problem(), "");
        auto nameTheGroup = [&] {
            if (!privateMounts::setThreadRealGid(kGid)) {
                return std::string("(cannot take the group)");
            }
            return vm.callOnThisThread([](JNIEnv *env) -> jobject {
                return Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(env, nullptr);
            });
        };
        std::string first;
        std::thread([&] { first = nameTheGroup(); }).join();
        ASSERT_EQ(first, "long");
        long afterOne = residentBytes();
        std::atomic<int> ready{0}, named{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < kThreads) {
                }
                named += nameTheGroup() == "long" ? 1 : 0;
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
        long afterMany = residentBytes();
        printf("resident after one lookup %ld KiB, after %d threads' %ld KiB: %+ld KiB\n", afterOne >> 10, kThreads,
               afterMany >> 10, (afterMany - afterOne) >> 10);
        EXPECT_EQ(named.load(), kThreads);
        ASSERT_GT(afterOne, 0);
        EXPECT_LT(afterMany - afterOne, kMostKept) << "the threads' lookups left memory behind";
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
