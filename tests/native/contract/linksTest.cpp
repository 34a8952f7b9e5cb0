// GetLinkType and GetLinkTarget on real paths.
#include "allocRecord.h"
#include "longPaths.h"
#include "nativeUtils.h"
#include "privateMounts.h"
#include "scratchTree.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Freed {
    void operator()(char *chars) const { free(chars); }
};
using Target = std::unique_ptr<char, Freed>;

// The scratch tree: one object of each kind.
class Links : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(dir.problem(), ""); }
    scratch::Tree dir;
};

struct LinkCase {
    const char *name;
    const char *path;  // absolute, or relative to the temp dir
    int type;
    const char *target;  // nullptr: no target
};

void PrintTo(const LinkCase &row, std::ostream *out) { *out << row.name; }

class LinkKinds : public Links, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkKinds, TypeAndTarget) {
    const LinkCase &row = GetParam();
    std::string path = row.path[0] == '/' ? row.path : dir / row.path;
    EXPECT_EQ(GetLinkType(path.c_str()), row.type) << path;
    Target target(GetLinkTarget(path.c_str()));
    if (row.target == nullptr) {
        EXPECT_EQ(target, nullptr) << path;
    } else {
        ASSERT_NE(target, nullptr) << path;
        EXPECT_STREQ(target.get(), row.target);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LinkKinds,
    ::testing::Values(LinkCase{"Root", "/", 2, nullptr},
                      LinkCase{"RootTwoSlashes", "//", 2, nullptr},
                      LinkCase{"RootSlashDot", "/.", 2, nullptr},
                      LinkCase{"ProcMount", "/proc", 2, nullptr},
                      LinkCase{"ProcMountTrailingSlash", "/proc/", 2, nullptr},
                      LinkCase{"File", "file", 0, nullptr},
                      LinkCase{"Dir", "dir", 0, nullptr},
                      LinkCase{"DirTrailingSlash", "dir/", 0, nullptr},
                      LinkCase{"LinkToDir", "linkToDir", 1, "dir"},
                      LinkCase{"LinkToDirTrailingSlash", "linkToDir/", 0, nullptr},
                      LinkCase{"LinkToFileTrailingSlash", "linkToFile/", 0, nullptr},
                      LinkCase{"Dangling", "dangling", 1, "missing"},
                      LinkCase{"LinkToLink", "linkToLink", 1, "linkToDir"},
                      LinkCase{"RelativeTargetUnresolved", "relative", 1, "../up/./x//y"},
                      LinkCase{"Fifo", "fifo", 0, nullptr},
                      LinkCase{"Missing", "missing", 0, nullptr},
                      LinkCase{"Empty", "", 0, nullptr}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

TEST(LinkNull, NullPathIsNotALinkAndHasNoTarget) {
    EXPECT_EQ(GetLinkType(nullptr), 0);
    EXPECT_EQ(GetLinkTarget(nullptr), nullptr);
}

// Linux stores targets of up to 4095 bytes; every one comes back whole.
class LongTarget : public Links, public ::testing::WithParamInterface<size_t> {};

TEST_P(LongTarget, ComesBackWhole) {
    std::string text;
    while (text.size() < GetParam()) {
        text += "a/";
    }
    text.resize(GetParam());
    std::string link = dir / "longer";
    ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0) << strerror(errno);
    ASSERT_EQ(GetLinkType(link.c_str()), 1);
    Target target(GetLinkTarget(link.c_str()));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(strlen(target.get()), text.size());
    EXPECT_EQ(std::string(target.get()), text);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongTarget, ::testing::Values(1023, 1024, 1025, 4000, 4095));

// Whether the kernel marks the roots of mounts (Linux 5.8 and later): where
// it does not, a mount point whose ".." cannot be looked up is "neither".
bool kernelMarksMountRoots() {
    struct statx status;
    return statx(AT_FDCWD, "/", AT_SYMLINK_NOFOLLOW, 0, &status) == 0 &&
           (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
}

// A mount point named with so many slashes that the path itself can be
// looked up but the path with ".." added exceeds PATH_MAX: the kernel's
// mark tells.
TEST(LinkLimits, MountPointWhoseParentPathIsTooLong) {
    auto spelled = [](size_t length) { return "/proc" + std::string(length - 5, '/'); };
    EXPECT_EQ(GetLinkType(spelled(4000).c_str()), 2);
    EXPECT_EQ(GetLinkType(spelled(PATH_MAX - 3).c_str()), 2) << "parent path of PATH_MAX - 1 bytes";
    EXPECT_EQ(GetLinkType(spelled(PATH_MAX - 2).c_str()), kernelMarksMountRoots() ? 2 : 0)
        << "parent path of PATH_MAX bytes";
    EXPECT_EQ(GetLinkType(spelled(PATH_MAX).c_str()), 0) << "the path itself too long";
}

// Makes three folders of 4093 and 4092 bytes under `base`, whatever its
// length: "long4093", "long4092" and "plain4093", listed with their paths
// in `names`. "" when made, else what failed.
std::string makeLongFolders(const std::string &base, std::vector<std::pair<std::string, std::string>> *names) {
    longPaths::Stack stack = longPaths::stackUnder(base, 4093);
    std::string problem = stack.problem.empty() ? longPaths::makeFolders(stack) : stack.problem;
    if (!problem.empty()) {
        return problem;
    }
    const std::pair<std::string, std::string> made[] = {
        {"long4093", longPaths::pathOfLength(stack.parent, 4093, 'm')},
        {"long4092", longPaths::pathOfLength(stack.parent, 4092, 'm')},
        {"plain4093", longPaths::pathOfLength(stack.parent, 4093, 'p')},
    };
    for (const auto &name : made) {
        if (mkdir(name.second.c_str(), 0755) != 0) {
            return name.first + ": " + strerror(errno);
        }
        names->push_back(name);
    }
    return "";
}

// The long folders from bases of 201 consecutive lengths, one of each
// remainder the 201-byte folders leave: the clone's path or TMPDIR may have
// any of them. In a child, on a tmpfs of its own where one may be mounted
// (as root): the same folders, made in a fraction of the time.
TEST(LinkFixtures, LongFoldersFromABaseOfEveryLength) {
    scratch::Tree dir;
    ASSERT_EQ(dir.problem(), "");
    std::string wrong = privateMounts::inChild([&] {
        std::string place = dir / "w";
        if (privateMounts::enter().empty()) {
            mount("nativeutils-long", place.c_str(), "tmpfs", 0, "size=32m,mode=0755");
        }
        std::string found;
        for (long padding = 1; padding <= longPaths::kFolderNameLength + 1; ++padding) {
            std::string base = place + "/" + std::string(padding, 'b');
            std::vector<std::pair<std::string, std::string>> names;
            std::string problem = mkdir(base.c_str(), 0755) == 0 ? makeLongFolders(base, &names) : strerror(errno);
            if (!problem.empty()) {
                found += "a base of " + std::to_string(base.size()) + " bytes: " + problem + "\n";
            }
            for (const auto &name : names) {
                struct stat status;
                if (std::to_string(name.second.size()) != name.first.substr(name.first.size() - 4) ||
                    lstat(name.second.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
                    found += name.first + " under a base of " + std::to_string(base.size()) + " bytes: " +
                             std::to_string(name.second.size()) + " bytes, or no folder\n";
                }
            }
            scratch::removeTree(base);
        }
        return found;
    });
    EXPECT_EQ(wrong, "");
    EXPECT_NE(longPaths::stackUnder(std::string(4093 - longPaths::kShortestLastName, '/'), 4093).problem, "")
        << "a base that leaves too short a last name";
}

// Mount points whose ".." cannot be looked up, beside the directories and
// the bind mount that the device rule still decides; in a child, in a mount
// namespace and on a tmpfs of its own. Each row: its name, and the answers
// as root and as uid 65534 (-1: not asked).
struct MountCase {
    const char *name;
    int asRoot;
    int asNobody;
};

// Makes the fixture in the working directory, a fresh tmpfs (mode 0755):
// "closedMount", a tmpfs of mode 0700; "closedDir", a directory of mode
// 0700; "bind", a directory bound onto another of the same file system;
// "closedBind", the same of a directory of mode 0700; and the long folders
// (makeLongFolders) under it, a tmpfs at "long4093" and "long4092", listed
// in `names`. "" when made.
std::string makeMountFixture(std::vector<std::pair<std::string, std::string>> *names) {
    auto failed = [](const std::string &what) { return what + ": " + strerror(errno); };
    if (mkdir("closedMount", 0755) != 0 || mount("nativeutils-closed", "closedMount", "tmpfs", 0, "size=64k,mode=0700") != 0) {
        return failed("closedMount");
    }
    if (mkdir("closedDir", 0700) != 0 || mkdir("source", 0755) != 0 || mkdir("bind", 0755) != 0 ||
        mount("source", "bind", "none", MS_BIND, nullptr) != 0) {
        return failed("bind");
    }
    if (mkdir("closedSource", 0700) != 0 || mkdir("closedBind", 0755) != 0 ||
        mount("closedSource", "closedBind", "none", MS_BIND, nullptr) != 0) {
        return failed("closedBind");
    }
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) {
        return failed("getcwd");
    }
    std::string problem = makeLongFolders(here, names);
    if (!problem.empty()) {
        return problem;
    }
    for (const auto &name : *names) {
        if (name.first != "plain4093" && mount("nativeutils-long", name.second.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return failed(name.first);
        }
    }
    return "";
}

TEST(LinkMounts, TheKernelsMarkDecidesWhereTheParentCannotBeExamined) {
    const MountCase rows[] = {
        {"closedMount", 2, 2},  {"closedDir", 0, 0},   {"bind", 0, 0},
        {"closedBind", 0, 2},  // the mark tells a bind mount's root too
        {"long4093", 2, -1},    {"long4092", 2, -1},   {"plain4093", 0, -1},
    };
    if (geteuid() != 0) {
        GTEST_SKIP() << "not root: cannot mount, nor examine as another user";
    }
    if (!kernelMarksMountRoots()) {
        GTEST_SKIP() << "this kernel does not mark mount roots (Linux before 5.8): such mount points stay \"neither\"";
    }
    scratch::Tree dir;
    ASSERT_EQ(dir.problem(), "");
    std::string answers = privateMounts::inChild([&]() -> std::string {
        std::string why = privateMounts::enter();
        std::string place = dir / "dir";
        if (!why.empty() || mount("nativeutils-mounts", place.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0 ||
            chdir(place.c_str()) != 0) {
            return "skip: " + (why.empty() ? std::string("cannot mount a tmpfs here") : why);
        }
        std::vector<std::pair<std::string, std::string>> names;
        std::string problem = makeMountFixture(&names);
        if (!problem.empty()) {
            return "fixture: " + problem;
        }
        auto pathOf = [&](const std::string &name) {
            for (const auto &entry : names) {
                if (entry.first == name) {
                    return entry.second;
                }
            }
            return name;
        };
        std::string text;
        for (const MountCase &row : rows) {
            text += std::string(row.name) + " root " + std::to_string(GetLinkType(pathOf(row.name).c_str())) + "\n";
        }
        // The root of a chroot that is no mount's root is its own parent: a
        // mount point however spelled, as the machine's root is.
        text += "chroot " + privateMounts::inChild([] {
            if (chroot("source") != 0 || chdir("/") != 0) {
                return std::string("cannot chroot");
            }
            return std::to_string(GetLinkType("/")) + std::to_string(GetLinkType("//")) +
                   std::to_string(GetLinkType("/.")) + std::to_string(GetLinkType("/..")) + "\n";
        });
        // Relative names: uid 65534 may search the working directory alone.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
            return "fixture: cannot become uid 65534";
        }
        for (const MountCase &row : rows) {
            if (row.asNobody >= 0) {
                text += std::string(row.name) + " nobody " + std::to_string(GetLinkType(row.name)) + "\n";
            }
        }
        return text;
    });
    if (answers.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << answers.substr(6);
    }
    std::string expected;
    for (const MountCase &row : rows) {
        expected += std::string(row.name) + " root " + std::to_string(row.asRoot) + "\n";
    }
    expected += "chroot 2222\n";
    for (const MountCase &row : rows) {
        if (row.asNobody >= 0) {
            expected += std::string(row.name) + " nobody " + std::to_string(row.asNobody) + "\n";
        }
    }
    EXPECT_EQ(answers, expected);
}

// A FUSE server of the test's own whose root holds one directory, "d",
// that reports the root's inode number: it answers lookups and attributes
// and refuses everything else, until its file system goes away.
void serveRepeatedInode(int fuse) {
    std::vector<char> request(1 << 20);
    for (;;) {
        ssize_t length = read(fuse, request.data(), request.size());
        if (length < ssize_t(sizeof(fuse_in_header))) {
            if (length < 0 && (errno == EINTR || errno == ENOENT)) {
                continue;
            }
            _exit(0);
        }
        const fuse_in_header *in = reinterpret_cast<const fuse_in_header *>(request.data());
        if (in->opcode == FUSE_FORGET || in->opcode == FUSE_BATCH_FORGET) {
            continue;
        }
        char reply[512] = {};
        fuse_out_header *out = reinterpret_cast<fuse_out_header *>(reply);
        char *payload = reply + sizeof *out;
        size_t size = 0;
        fuse_attr directory = {};
        directory.ino = FUSE_ROOT_ID;  // the root's and d's alike
        directory.mode = S_IFDIR | 0755;
        directory.nlink = 2;
        if (in->opcode == FUSE_INIT) {
            fuse_init_out *init = reinterpret_cast<fuse_init_out *>(payload);
            init->major = FUSE_KERNEL_VERSION;
            init->minor = FUSE_KERNEL_MINOR_VERSION;
            init->max_write = 4096;
            size = sizeof *init;
        } else if (in->opcode == FUSE_LOOKUP && in->nodeid == FUSE_ROOT_ID &&
                   strcmp(request.data() + sizeof *in, "d") == 0) {
            fuse_entry_out *entry = reinterpret_cast<fuse_entry_out *>(payload);
            entry->nodeid = 2;
            entry->attr = directory;
            size = sizeof *entry;
        } else if (in->opcode == FUSE_GETATTR) {
            fuse_attr_out *attributes = reinterpret_cast<fuse_attr_out *>(payload);
            attributes->attr = directory;
            size = sizeof *attributes;
        } else {
            out->error = in->opcode == FUSE_LOOKUP ? -ENOENT : -ENOSYS;
        }
        out->len = uint32_t(sizeof *out + size);
        out->unique = in->unique;
        if (write(fuse, reply, out->len) < 0 && errno == ENODEV) {
            _exit(0);
        }
    }
}

// Same device and inode as its parent, yet no mount's root: a directory of
// a file system that repeats its root's inode number is "neither"; the
// file system's root is a mount point.
TEST(LinkMounts, ADirectoryWithItsRootsInodeNumberIsNone) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "not root: cannot mount a FUSE file system";
    }
    if (!kernelMarksMountRoots()) {
        GTEST_SKIP() << "this kernel does not mark mount roots (Linux before 5.8): such a directory stays a mount point";
    }
    scratch::Tree dir;
    ASSERT_EQ(dir.problem(), "");
    std::string answer = privateMounts::inChild([&]() -> std::string {
        alarm(20);  // a server that stopped answering must not hold the test
        std::string why = privateMounts::enter();
        int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (!why.empty() || fuse < 0) {
            return "skip: " + (why.empty() ? std::string("cannot open /dev/fuse: ") + strerror(errno) : why);
        }
        std::string mountPoint = dir / "dir";
        std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
        if (mount("nativeutils-fuse", mountPoint.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            return "skip: cannot mount a FUSE file system here: " + std::string(strerror(errno));
        }
        pid_t server = fork();
        if (server == 0) {
            serveRepeatedInode(fuse);
        }
        struct stat inner, parent;
        std::string text = lstat((mountPoint + "/d").c_str(), &inner) == 0 &&
                                   lstat((mountPoint + "/d/..").c_str(), &parent) == 0 &&
                                   inner.st_dev == parent.st_dev && inner.st_ino == parent.st_ino
                               ? ""
                               : "fixture: d does not repeat its parent's device and inode; ";
        text += "d " + std::to_string(GetLinkType((mountPoint + "/d").c_str())) + ", root " +
                std::to_string(GetLinkType(mountPoint.c_str()));
        umount2(mountPoint.c_str(), MNT_DETACH);
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        return text;
    });
    if (answer.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << answer.substr(6);
    }
    EXPECT_EQ(answer, "d 0, root 2");
}

// Out of memory is an answer like any failure: not a link, no target.
TEST_F(Links, NoMemoryForTheParentPathGivesNotALink) {
    const char *mount = "/proc";
    ASSERT_EQ(GetLinkType(mount), 2);
    allocRecord::failNextOfSize(strlen(mount) + 4);
    EXPECT_EQ(GetLinkType(mount), 0);
    EXPECT_TRUE(allocRecord::refused());
    allocRecord::reset();
}

TEST_F(Links, NoMemoryForTheTargetCopyGivesNull) {
    std::string link = dir / "dangling";
    allocRecord::failNextOfSize(strlen("missing") + 1);
    Target target(GetLinkTarget(link.c_str()));
    bool consumed = allocRecord::refused();
    allocRecord::reset();
    if (!consumed) {
        GTEST_SKIP() << "this C library's strdup does not allocate through the interposable malloc";
    }
    EXPECT_EQ(target, nullptr);
}

}  // namespace
