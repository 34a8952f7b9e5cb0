// An lstat a signal interrupts: getFileGroup repeats it until it completes,
// the link entries take it as the failure Java would see.
#include "jniTest.h"
#include "lstatInterrupts.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "nativeUtils.h"

#include <grp.h>
#include <sys/stat.h>

#include <string>

namespace {

// Skipping in SetUp keeps the test body from running, while TearDown still runs and must therefore
// cope with nothing having been armed.
class InterruptedLstat : public JniTest {
protected:
    void SetUp() override {
        JniTest::SetUp();
        if (!lstatInterrupts::available()) {
            GTEST_SKIP() << "no interruptible lstat for this processor";
        }
        ASSERT_EQ(scratch.problem(), "");
    }
    void TearDown() override {
        // Comes before the base class's teardown, so that no lstat made there can still be
        // interrupted.
        lstatInterrupts::disarm();
        JniTest::TearDown();
    }
    scratch::Tree scratch;
};

TEST_F(InterruptedLstat, FileGroupRepeatsItUntilItCompletes) {
    struct stat status;
    ASSERT_EQ(lstat(scratch.at("file").c_str(), &status), 0);
    const struct group *group = getgrgid(status.st_gid);
    // A group ID without a name is expected as its decimal number: 12345 with no entry gives
    // "12345".
    const std::string expected = group != nullptr ? group->gr_name : std::to_string(int(status.st_gid));

    jstring path = vm.string(scratch.at("file"));
    vm.enterNative();
    lstatInterrupts::arm(3);
    jstring name = Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(vm.jni(), nullptr, path);
    // Disarmed before the frame is left, so that only the call under test meets interruptions; the
    // count stays readable afterwards.
    lstatInterrupts::disarm();
    name = static_cast<jstring>(vm.leaveNative(name));
    EXPECT_EQ(lstatInterrupts::calls(), 4) << "three interrupted, the fourth completes";
    ASSERT_NE(name, nullptr) << "an interrupted lstat answered no group";
    EXPECT_EQ(vm.bytesOf(name), expected);
}

// Made once, an interrupted lstat answers "not a link" for a link, from Java
// as from C.
TEST_F(InterruptedLstat, LinkTypeTakesItAsNoLink) {
    const std::string link = scratch.at("link");
    ASSERT_EQ(GetLinkType(link.c_str()), NATIVEUTILS_SYMBOLIC_LINK);

    // One interruption is enough here: a repeated lstat would complete, find the link and bring
    // the count to 2.
    lstatInterrupts::arm(1);
    EXPECT_EQ(GetLinkType(link.c_str()), NATIVEUTILS_NOT_A_LINK);
    EXPECT_EQ(lstatInterrupts::calls(), 1);

    jstring path = vm.string(link);
    vm.enterNative();
    lstatInterrupts::arm(1);
    jint type = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(vm.jni(), nullptr, path);
    lstatInterrupts::disarm();
    // The answer is an int, so there is no reference to hand to the frame outside.
    vm.leaveNative(nullptr);
    EXPECT_EQ(type, NATIVEUTILS_NOT_A_LINK);
    EXPECT_EQ(lstatInterrupts::calls(), 1);
}

}  // namespace
