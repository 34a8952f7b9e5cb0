// The library's small pure helpers, with values no kernel hands over.
#include "nativeUtilsInternal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Checks two helpers of the library against fixed tables: a product that stops at INT64_MAX, and a
// parser that takes the umask out of the text of a proc status file. Each table row feeds one
// parameterized test, which calls the helper and compares its answer with the row. The parser is
// then tried with lengths shorter than its text, and last on the status of the running thread
// while the process mask is changed.
struct FreeBytesCase {
    uint64_t fragmentSize;
    uint64_t available;
    int64_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type; without it a failing row is printed as raw bytes.
void PrintTo(const FreeBytesCase &row, std::ostream *out) { *out << row.fragmentSize << " x " << row.available; }

class FreeBytes : public ::testing::TestWithParam<FreeBytesCase> {};

TEST_P(FreeBytes, MultipliesOrSaturates) {
    const FreeBytesCase &row = GetParam();
    EXPECT_EQ(nativeutils::freeBytes(row.fragmentSize, row.available), row.expected)
        << row.fragmentSize << " x " << row.available;
}

// Unsigned, so that kMax + 1 is 2^63 and not a signed overflow. The row 3 x kMax / 2 passes
// INT64_MAX yet stays under 2^64, so a check for 64-bit wraparound alone would miss it; 2^32 x
// 2^32 wraps to exactly 0.
constexpr uint64_t kMax = uint64_t(INT64_MAX);

// INT64_MAX = 7 x 1317624576693539401 exactly.
INSTANTIATE_TEST_SUITE_P(
    Extremes, FreeBytes,
    ::testing::Values(FreeBytesCase{0, 0, 0},
                      FreeBytesCase{0, UINT64_MAX, 0},
                      FreeBytesCase{UINT64_MAX, 0, 0},
                      FreeBytesCase{1, 1, 1},
                      FreeBytesCase{4096, 262144, int64_t(1) << 30},
                      FreeBytesCase{1, kMax, INT64_MAX},
                      FreeBytesCase{7, kMax / 7, INT64_MAX},
                      FreeBytesCase{kMax / 7, 7, INT64_MAX},
                      FreeBytesCase{uint64_t(1) << 32, (uint64_t(1) << 31) - 1,
                                    int64_t((uint64_t(1) << 63) - (uint64_t(1) << 32))},
                      FreeBytesCase{1, kMax + 1, INT64_MAX},
                      FreeBytesCase{2, uint64_t(1) << 62, INT64_MAX},
                      FreeBytesCase{uint64_t(1) << 32, uint64_t(1) << 32, INT64_MAX},
                      FreeBytesCase{3, kMax / 2, INT64_MAX},
                      FreeBytesCase{UINT64_MAX, 1, INT64_MAX},
                      FreeBytesCase{UINT64_MAX, UINT64_MAX, INT64_MAX}));

struct UmaskLineCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of letters
    // and digits.
    const char *name;
    std::string text;
    bool found;
    // Compared only when `found` is true; the other rows carry a 0 that is not read.
    mode_t mask;
};

void PrintTo(const UmaskLineCase &row, std::ostream *out) { *out << row.name; }

class UmaskLine : public ::testing::TestWithParam<UmaskLineCase> {};

TEST_P(UmaskLine, ParsesOnlyAWellFormedLine) {
    const UmaskLineCase &row = GetParam();
    // The value lies above 0777, the largest mask a row accepts, so it cannot be mistaken for a
    // parsed one.
    mode_t mask = 01234;  // must stay untouched when nothing is found
    EXPECT_EQ(nativeutils::parseUmaskLine(row.text.data(), row.text.size(), &mask), row.found);
    EXPECT_EQ(mask, row.found ? row.mask : mode_t(01234));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UmaskLine,
    ::testing::Values(
        UmaskLineCase{"AfterName", "Name:\tjava\nUmask:\t0022\nState:\tR (running)\n", true, 022},
        UmaskLineCase{"FirstLine", "Umask:\t0777\n", true, 0777},
        UmaskLineCase{"Zero", "Umask:\t0000\n", true, 0},
        UmaskLineCase{"SpaceAndThreeDigits", "Umask: 077\n", true, 077},
        UmaskLineCase{"Missing", "Name:\tjava\nState:\tR (running)\n", false, 0},
        UmaskLineCase{"Empty", "", false, 0},
        UmaskLineCase{"NoDigits", "Umask:\t\n", false, 0},
        UmaskLineCase{"BadDigit", "Umask:\t0028\n", false, 0},
        UmaskLineCase{"Letters", "Umask:\tabcd\n", false, 0},
        UmaskLineCase{"AboveTheMode", "Umask:\t1777\n", false, 0},
        UmaskLineCase{"FiveDigits", "Umask:\t00022\n", false, 0},
        UmaskLineCase{"CutBeforeNewline", "Name:\tjava\nUmask:\t0022", false, 0},
        UmaskLineCase{"NotAtLineStart", "Name:\tUmask:\t0022\n", false, 0},
        UmaskLineCase{"KeyInsideAName", "XUmask:\t0022\n", false, 0},
        UmaskLineCase{"NameHasNoNewline", "Name:\tUmask:\t0022", false, 0}),
    [](const ::testing::TestParamInfo<UmaskLineCase> &info) { return std::string(info.param.name); });

// The given length bounds the scan, whatever follows in memory.
TEST(UmaskLineLength, StopsAtTheGivenLength) {
    const std::string text = "Name:\tx\nUmask:\t0027\n";
    mode_t mask = 0;
    // The 20 bytes less one still hold all four digits but not the newline, so the number might go
    // on and is refused.
    EXPECT_FALSE(nativeutils::parseUmaskLine(text.data(), text.size() - 1, &mask));
    // Ten bytes end after "Um", inside the key.
    EXPECT_FALSE(nativeutils::parseUmaskLine(text.data(), 10, &mask));
    EXPECT_TRUE(nativeutils::parseUmaskLine(text.data(), text.size(), &mask));
    EXPECT_EQ(mask, mode_t(027));
}

// This process has no JVM: the two-call reading is safe here.
TEST(UmaskLineReal, ThreadStatusGivesTheMaskInForce) {
    int fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        GTEST_SKIP() << "no /proc/thread-self/status here";
    }
    std::string text;
    char buffer[4096];
    ssize_t length;
    // One read may return only part of the file, so it goes on until the end or an error.
    while ((length = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, size_t(length));
    }
    close(fd);
    if (text.find("\nUmask:") == std::string::npos) {
        GTEST_SKIP() << "kernel older than 4.7: no Umask line";
    }
    // umask() gives the old mask only by setting a new one, hence the second call to put it back.
    mode_t saved = umask(0);
    umask(saved);
    for (mode_t wanted : {mode_t(022), mode_t(077), mode_t(0), mode_t(0777), saved}) {
        umask(wanted);
        // Read again for each mask: the file is made anew on each open.
        int again = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(again, 0);
        char status[4096];
        ssize_t got = read(again, status, sizeof status);
        close(again);
        mode_t mask = 01234;
        // A failed read gives -1, which as a size_t would be a huge length; it is passed as 0, and
        // the empty text then fails the expectation.
        EXPECT_TRUE(nativeutils::parseUmaskLine(status, size_t(got > 0 ? got : 0), &mask));
        EXPECT_EQ(mask, wanted);
    }
    umask(saved);
}

}  // namespace
