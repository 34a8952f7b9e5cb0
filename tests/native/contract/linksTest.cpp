// GetLinkType and GetLinkTarget on real paths.
#include "allocRecord.h"
#include "nativeUtils.h"
#include "scratchTree.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <memory>
#include <string>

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

// A mount point named with so many slashes that the path itself can be
// looked up but the path with ".." added exceeds PATH_MAX: not a link.
TEST(LinkLimits, MountPointWhoseParentPathIsTooLong) {
    auto spelled = [](size_t length) { return "/proc" + std::string(length - 5, '/'); };
    EXPECT_EQ(GetLinkType(spelled(4000).c_str()), 2);
    EXPECT_EQ(GetLinkType(spelled(PATH_MAX - 3).c_str()), 2) << "parent path of PATH_MAX - 1 bytes";
    EXPECT_EQ(GetLinkType(spelled(PATH_MAX - 2).c_str()), 0) << "parent path of PATH_MAX bytes";
    EXPECT_EQ(GetLinkType(spelled(PATH_MAX).c_str()), 0) << "the path itself too long";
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
