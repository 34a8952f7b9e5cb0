// The nine entries, called directly as the VM would call them.
#include "harness.h"
#include "nativeUtils.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using harness::Fault;
using harness::LocalFrame;
namespace probe = harness::mallocProbe;

namespace {

std::u16string utf16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string describe(JNIEnv *env, jstring string) {
    if (string == nullptr) {
        return "null";
    }
    std::string text;
    for (char16_t unit : harness::utf16Of(env, string)) {
        text += char(unit);
    }
    return '"' + text + '"';
}

enum class Entry { LinkType, LinkTarget, FreeSpace, FileGroup, SymlinkLink, SymlinkTarget, EffectiveGroup };

const char *entryName(Entry entry) {
    switch (entry) {
        case Entry::LinkType: return "nativeGetLinkType";
        case Entry::LinkTarget: return "nativeGetLinkTarget";
        case Entry::FreeSpace: return "nativeGetFreeSpace";
        case Entry::FileGroup: return "getFileGroup";
        case Entry::SymlinkLink: return "createSymlinkLinkPath";
        case Entry::SymlinkTarget: return "createSymlinkTarget";
        case Entry::EffectiveGroup: return "getEffectiveGroup";
    }
    return "?";
}

// The failure result of each entry, as the call below prints it.
const char *failureOf(Entry entry) {
    switch (entry) {
        case Entry::LinkType: return "0";
        case Entry::FreeSpace:
        case Entry::SymlinkLink:
        case Entry::SymlinkTarget: return "-1";
        default: return "null";
    }
}

struct Outcome {
    std::string result;
    std::string pending;  // class of the exception left pending, or ""
};

// A temp dir with a file, a link to it, and room for a new link.
class Entries : public harness::JniTest {
protected:
    void SetUp() override {
        JniTest::SetUp();
        ASSERT_EQ(close(creat(file().c_str(), 0644)), 0);
        ASSERT_EQ(symlink(file().c_str(), link().c_str()), 0);
    }
    std::string file() const { return dir / "file"; }
    std::string link() const { return dir / "link"; }
    std::string newLink() const { return dir / "new"; }

    // Calls the entry on the fixture's paths; the exception it leaves is
    // taken before any other JNI call.
    Outcome call(Entry entry, jclass type, const std::string &linkPath) {
        LocalFrame frame(env_);
        jstring linkString = harness::javaString(env_, utf16(link()));
        jstring fileString = harness::javaString(env_, utf16(file()));
        jstring dirString = harness::javaString(env_, utf16(dir.path()));
        jstring newString = harness::javaString(env_, utf16(linkPath));
        Outcome outcome;
        jstring text = nullptr;
        harness::record();
        switch (entry) {
            case Entry::LinkType:
                outcome.result = std::to_string(
                    Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(env_, type, linkString));
                break;
            case Entry::LinkTarget:
                text = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(env_, type, linkString);
                break;
            case Entry::FreeSpace: {
                jlong bytes = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(env_, type, dirString);
                outcome.result = bytes >= 0 ? "bytes" : std::to_string(bytes);
                break;
            }
            case Entry::FileGroup:
                text = Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(env_, type, fileString);
                break;
            case Entry::SymlinkLink:
            case Entry::SymlinkTarget:
                outcome.result = std::to_string(
                    Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(env_, type, fileString, newString));
                break;
            case Entry::EffectiveGroup:
                text = Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(env_, type);
                break;
        }
        harness::stopRecording();
        outcome.pending = harness::takeException(env_);
        if (outcome.result.empty()) {
            outcome.result = describe(env_, text);
        }
        return outcome;
    }

    harness::TempDir dir;
};

// --- a failed conversion in each entry --------------------------------------------

struct EntryFault {
    Entry entry;
    Fault fault;
    int skip;  // matching calls to let through first
    std::string pending;
    bool needsFreshCaches;
};

class EntryFailure : public Entries, public ::testing::WithParamInterface<EntryFault> {};

// The entry answers its failure result, the VM's exception is still pending
// (or, for a throwing getBytes, described and cleared), nothing is created,
// and the same call without the fault succeeds.
TEST_P(EntryFailure, GivesTheFailureResultAndKeepsTheVmException) {
    const EntryFault &row = GetParam();
    if (row.needsFreshCaches && cachesMayBeWarm()) {
        GTEST_SKIP() << "needs a fresh library: run this test alone (ctest does)";
    }
    // Both strings are long enough that no other malloc on this thread
    // shares their size.
    size_t copyLength = row.entry == Entry::LinkType || row.entry == Entry::LinkTarget ? link().size()
                        : row.entry == Entry::FreeSpace                                 ? dir.path().size()
                        : row.entry == Entry::SymlinkLink                               ? newLink().size()
                                                                                        : file().size();
    harness::StderrCapture stderrText;
    probe::startRecording();
    harness::arm(row.fault, copyLength, row.skip);
    Outcome outcome = call(row.entry, harness::nativeUtilsClass(), newLink());
    probe::stopRecording();
    bool fired = harness::faultFired();
    std::string printed = stderrText.finish();

    EXPECT_TRUE(fired) << "the fault was never reached";
    EXPECT_EQ(outcome.result, failureOf(row.entry));
    EXPECT_EQ(outcome.pending, row.pending);
    if (row.fault == Fault::GetBytesThrows) {
        EXPECT_THAT(printed, ::testing::HasSubstr("java.io.UnsupportedEncodingException"));
    }
    EXPECT_EQ(probe::liveOfSize(copyLength + 1), 0) << "a native string was not released";
    EXPECT_FALSE(harness::exists(newLink())) << "a link was created";

    Outcome control = call(row.entry, harness::nativeUtilsClass(), newLink());
    EXPECT_EQ(control.pending, "");
    EXPECT_NE(control.result, failureOf(row.entry)) << "the call fails even without the fault";
}

std::string faultCaseName(const ::testing::TestParamInfo<EntryFault> &info) {
    return std::string(entryName(info.param.entry)) + "_" + harness::faultName(info.param.fault);
}

std::vector<EntryFault> conversionFaults() {
    std::vector<EntryFault> rows;
    for (Entry entry : {Entry::LinkType, Entry::LinkTarget, Entry::FreeSpace, Entry::FileGroup, Entry::SymlinkLink}) {
        rows.push_back({entry, Fault::EnsureLocalCapacity, 0, "java.lang.OutOfMemoryError", false});
        rows.push_back({entry, Fault::GetBytesLookup, 0, "java.lang.NoSuchMethodError", true});
        rows.push_back({entry, Fault::GetBytesThrows, 0, "", false});
        rows.push_back({entry, Fault::MallocAfterGetBytes, 0, "", false});
    }
    // The target is converted second; its getBytes ID is cached by then.
    rows.push_back({Entry::SymlinkTarget, Fault::EnsureLocalCapacity, 1, "java.lang.OutOfMemoryError", false});
    rows.push_back({Entry::SymlinkTarget, Fault::GetBytesThrows, 1, "", false});
    rows.push_back({Entry::SymlinkTarget, Fault::MallocAfterGetBytes, 1, "", false});
    return rows;
}

std::vector<EntryFault> resultFaults() {
    std::vector<EntryFault> rows;
    for (Entry entry : {Entry::LinkTarget, Entry::FileGroup, Entry::EffectiveGroup}) {
        int pathConversions = entry == Entry::EffectiveGroup ? 0 : 1;
        rows.push_back({entry, Fault::EnsureLocalCapacity, pathConversions, "java.lang.OutOfMemoryError", false});
        rows.push_back({entry, Fault::NewByteArray, 0, "java.lang.OutOfMemoryError", false});
        rows.push_back({entry, Fault::FindStringClass, 0, "java.lang.NoClassDefFoundError", true});
        rows.push_back({entry, Fault::NewGlobalRef, 0, "", true});
        rows.push_back({entry, Fault::ConstructorLookup, 0, "java.lang.NoSuchMethodError", true});
        rows.push_back({entry, Fault::NewObject, 0, "java.lang.OutOfMemoryError", false});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Conversion, EntryFailure, ::testing::ValuesIn(conversionFaults()), faultCaseName);
INSTANTIATE_TEST_SUITE_P(Result, EntryFailure, ::testing::ValuesIn(resultFaults()), faultCaseName);

}  // namespace
