// The nine entries, called directly as the VM would call them.
#include "harness.h"
#include "nativeUtils.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using harness::Fault;
using harness::LocalFrame;
namespace probe = harness::mallocProbe;

namespace {

// Widens character by character, which is right only for ASCII; the temp directory's path must
// therefore be ASCII too.
std::u16string utf16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A null reference prints without quotes and a string with them, so a Java string holding the text
// null can't pass for the failure result. It calls into the VM for a real string, so no exception
// may be pending.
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

// createSymlink has two values because it converts two strings; they tell which of the two
// conversions a test row aims at.
enum class Entry { LinkType, LinkTarget, FreeSpace, FileGroup, SymlinkLink, SymlinkTarget, EffectiveGroup };

// These names also end up in test names, so the two createSymlink values need different ones. With
// no default label, the compiler can warn when a new Entry isn't handled here.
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
        // The entries left over return a Java string, and describe prints their null as this word.
        default: return "null";
    }
}

struct Outcome {
    // A number in decimal, "bytes" for any free space that isn't negative, or a string as describe
    // prints it.
    std::string result;
    std::string pending;  // class of the exception left pending, or ""
};

// A temp dir with a file, a link to it, and room for a new link.
class Entries : public harness::JniTest {
protected:
    void SetUp() override {
        JniTest::SetUp();
        // A failed creat gives -1, which close then rejects, so this one check covers both calls.
        ASSERT_EQ(close(creat(file().c_str(), 0644)), 0);
        // The link stores the file's full path, unlike a relative target, so it resolves from any
        // working directory.
        ASSERT_EQ(symlink(file().c_str(), link().c_str()), 0);
    }
    std::string file() const { return dir / "file"; }
    std::string link() const { return dir / "link"; }
    // SetUp doesn't create this path: createSymlink needs it free, and its absence shows that a
    // failed call did nothing.
    std::string newLink() const { return dir / "new"; }

    // Calls the entry on the fixture's paths; the exception it leaves is
    // taken before any other JNI call.
    Outcome call(Entry entry, jclass type, const std::string &linkPath) {
        // The frame covers the arguments and the returned string, so a test may make several calls
        // without gathering references.
        LocalFrame frame(env_);
        jstring linkString = harness::javaString(env_, utf16(link()));
        jstring fileString = harness::javaString(env_, utf16(file()));
        jstring dirString = harness::javaString(env_, utf16(dir.path()));
        jstring newString = harness::javaString(env_, utf16(linkPath));
        Outcome outcome;
        // The returned reference is kept aside until the exception has been taken, because turning
        // it into text needs further JNI calls.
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
                // Free space changes from moment to moment, so any valid amount becomes the same
                // word and two outcomes can be compared for equality.
                outcome.result = bytes >= 0 ? "bytes" : std::to_string(bytes);
                break;
            }
            case Entry::FileGroup:
                text = Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(env_, type, fileString);
                break;
            case Entry::SymlinkLink:
            // Both values make the same call; they differ only in the conversion that the caller's
            // fault is meant to meet.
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
        // The numeric entries have always filled result by now, so an empty one means that the
        // answer is the string in text.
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
    // Class of the exception still pending after the call, or "" when there should be none.
    std::string pending;
    // Set for faults in a look-up whose result is cached: once the cache is filled, the look-up
    // isn't made and the fault can't fire.
    bool needsFreshCaches;
};

class EntryFailure : public Entries, public ::testing::WithParamInterface<EntryFault> {};

// The entry answers its failure result, the VM's exception is still pending
// (or, for a throwing getBytes, described and cleared), nothing is created,
// and the same call without the fault succeeds.
TEST_P(EntryFailure, GivesTheFailureResultAndKeepsTheVmException) {
    const EntryFault &row = GetParam();
    // The check is made per row, not in SetUp, because most faults strike on every conversion and
    // can be tested with warm caches.
    if (row.needsFreshCaches && cachesMayBeWarm()) {
        GTEST_SKIP() << "needs a fresh library: run this test alone (ctest does)";
    }
    // Both strings are long enough that no other malloc on this thread
    // shares their size.
    size_t copyLength = row.entry == Entry::LinkType || row.entry == Entry::LinkTarget ? link().size()
                        : row.entry == Entry::FreeSpace                                 ? dir.path().size()
                        : row.entry == Entry::SymlinkLink                               ? newLink().size()
                                                                                        : file().size();
    // The capture is finished before the checks and the control call, so it holds only what the
    // faulted call printed.
    harness::StderrCapture stderrText;
    probe::startRecording();
    // The length is that of the string under test. The paths are ASCII, so its native copy takes
    // that many bytes plus the terminator, which is the size checked for leftovers below.
    harness::arm(row.fault, copyLength, row.skip);
    Outcome outcome = call(row.entry, harness::nativeUtilsClass(), newLink());
    probe::stopRecording();
    // Read at once, since the control call further down also goes through the harness.
    bool fired = harness::faultFired();
    std::string printed = stderrText.finish();

    EXPECT_TRUE(fired) << "the fault was never reached";
    EXPECT_EQ(outcome.result, failureOf(row.entry));
    EXPECT_EQ(outcome.pending, row.pending);
    // Among these faults this is the one where getBytes throws an exception that isn't an Error,
    // which the library prints and clears. The others leave their exception pending unprinted, or
    // raise none at all.
    if (row.fault == Fault::GetBytesThrows) {
        EXPECT_THAT(printed, ::testing::HasSubstr("java.io.UnsupportedEncodingException"));
    } else {
        EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("Exception"))) << "an error was described";
    }
    EXPECT_EQ(probe::liveOfSize(copyLength + 1), 0) << "a native string was not released";
    // Has to precede the control call, which creates this very link in the createSymlink rows.
    EXPECT_FALSE(harness::exists(newLink())) << "a link was created";

    // The same call without a fault must not give the failure result; otherwise the checks above
    // would pass for an entry that fails on these paths anyway.
    Outcome control = call(row.entry, harness::nativeUtilsClass(), newLink());
    EXPECT_EQ(control.pending, "");
    EXPECT_NE(control.result, failureOf(row.entry)) << "the call fails even without the fault";
}

// Joins entry and fault, as in nativeGetLinkType_ followed by the fault's name. A pair may
// therefore appear only once within a suite, as GoogleTest refuses duplicate names.
std::string faultCaseName(const ::testing::TestParamInfo<EntryFault> &info) {
    return std::string(entryName(info.param.entry)) + "_" + harness::faultName(info.param.fault);
}

// Six faults for each of five path conversions and four for createSymlink's target give 34 rows.
// getEffectiveGroup takes no path, so it has no row here.
std::vector<EntryFault> conversionFaults() {
    std::vector<EntryFault> rows;
    for (Entry entry : {Entry::LinkType, Entry::LinkTarget, Entry::FreeSpace, Entry::FileGroup, Entry::SymlinkLink}) {
        rows.push_back({entry, Fault::EnsureLocalCapacity, 0, "java.lang.OutOfMemoryError", false});
        // The method ID is looked up once per process, hence the need for fresh caches; the other
        // five faults are met by any conversion.
        rows.push_back({entry, Fault::GetBytesLookup, 0, "java.lang.NoSuchMethodError", true});
        // getBytes throws an ordinary exception, which is cleared, so the entry fails with nothing
        // pending.
        rows.push_back({entry, Fault::GetBytesThrows, 0, "", false});
        rows.push_back({entry, Fault::GetBytesThrowsError, 0, "java.lang.OutOfMemoryError", false});
        rows.push_back({entry, Fault::ErrorClassLookup, 0, "java.lang.OutOfMemoryError", false});
        rows.push_back({entry, Fault::MallocAfterGetBytes, 0, "", false});
    }
    // The target is converted second; its getBytes ID is cached by then.
    rows.push_back({Entry::SymlinkTarget, Fault::EnsureLocalCapacity, 1, "java.lang.OutOfMemoryError", false});
    // The skip of 1 lets the link path's conversion, which makes the same call first, go through
    // unharmed.
    rows.push_back({Entry::SymlinkTarget, Fault::GetBytesThrows, 1, "", false});
    rows.push_back({Entry::SymlinkTarget, Fault::GetBytesThrowsError, 1, "java.lang.OutOfMemoryError", false});
    rows.push_back({Entry::SymlinkTarget, Fault::MallocAfterGetBytes, 1, "", false});
    return rows;
}

// Faults in building the returned Java string, for the three entries that return one: six each, 18
// rows.
std::vector<EntryFault> resultFaults() {
    std::vector<EntryFault> rows;
    for (Entry entry : {Entry::LinkTarget, Entry::FileGroup, Entry::EffectiveGroup}) {
        // Converting a path reserves local references too, so one EnsureLocalCapacity call must be
        // let through before the one for the result. getEffectiveGroup has no path, so its first
        // such call is already the right one.
        int pathConversions = entry == Entry::EffectiveGroup ? 0 : 1;
        rows.push_back({entry, Fault::EnsureLocalCapacity, pathConversions, "java.lang.OutOfMemoryError", false});
        rows.push_back({entry, Fault::NewByteArray, 0, "java.lang.OutOfMemoryError", false});
        rows.push_back({entry, Fault::FindStringClass, 0, "java.lang.NoClassDefFoundError", true});
        // Nothing is pending here although the entry gives null: NewGlobalRef reports failure by
        // its return value.
        rows.push_back({entry, Fault::NewGlobalRef, 0, "", true});
        rows.push_back({entry, Fault::ConstructorLookup, 0, "java.lang.NoSuchMethodError", true});
        rows.push_back({entry, Fault::NewObject, 0, "java.lang.OutOfMemoryError", false});
    }
    return rows;
}

// A fault such as EnsureLocalCapacity on nativeGetLinkTarget is in both lists; the suites'
// different prefixes keep the two tests apart.
INSTANTIATE_TEST_SUITE_P(Conversion, EntryFailure, ::testing::ValuesIn(conversionFaults()), faultCaseName);
INSTANTIATE_TEST_SUITE_P(Result, EntryFailure, ::testing::ValuesIn(resultFaults()), faultCaseName);

// --- a full heap -------------------------------------------------------------------

// Fills the heap with byte arrays, each as large as still fits, down to the
// smallest; answers the global reference that holds them.
jobject fillHeap(JNIEnv *env) {
    // Bounds the number of blocks. At 1 MiB each, 4096 of them come to 4 GiB, so the VM's heap
    // limit has to be below that for the heap to end up full.
    constexpr jsize kSlots = 4096;
    jclass objectClass = env->FindClass("java/lang/Object");
    jobjectArray local = env->NewObjectArray(kSlots, objectClass, nullptr);
    // A global reference keeps the array, and through it the blocks, alive whatever local frames
    // end, until the caller deletes it.
    jobject holder = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    env->DeleteLocalRef(objectClass);
    jsize slot = 0;
    // The size starts at 1 MiB and is halved whenever a block no longer fits. After the failure at
    // one byte it becomes 0 and the loop ends.
    for (jsize size = 1 << 20; size > 0 && slot < kSlots;) {
        jbyteArray block = env->NewByteArray(size);
        if (block == nullptr) {
            // The failed allocation leaves an OutOfMemoryError pending, which must go before the
            // next JNI call.
            env->ExceptionClear();
            size /= 2;
            continue;
        }
        // Storing the block keeps it reachable; otherwise the collector could take it back and the
        // heap would never fill.
        env->SetObjectArrayElement(static_cast<jobjectArray>(holder), slot++, block);
        // The holder keeps the block alive, so the local reference can go; thousands would pile up
        // otherwise.
        env->DeleteLocalRef(block);
    }
    return holder;
}

class FullHeap : public Entries, public ::testing::WithParamInterface<Entry> {
protected:
    // The entry called as Java code calls it, through the VM, which links
    // the native method on its first call. The answer as call() gives it.
    std::string callThroughJava(Entry entry, jstring path, jstring target) {
        jclass type = harness::nativeUtilsClass();
        switch (entry) {
            case Entry::LinkType:
                return std::to_string(env_->CallStaticIntMethod(type, method("nativeGetLinkType", "(Ljava/lang/String;)I"), path));
            case Entry::LinkTarget:
                return answer(env_->CallStaticObjectMethod(
                    type, method("nativeGetLinkTarget", "(Ljava/lang/String;)Ljava/lang/String;"), path));
            case Entry::FreeSpace: {
                jlong bytes = env_->CallStaticLongMethod(type, method("nativeGetFreeSpace", "(Ljava/lang/String;)J"), path);
                // With an exception pending the value means nothing; the call made under a full
                // heap therefore ignores this answer and looks at the exception.
                return bytes >= 0 ? "bytes" : std::to_string(bytes);
            }
            case Entry::FileGroup:
                return answer(env_->CallStaticObjectMethod(
                    type, method("getFileGroup", "(Ljava/lang/String;)Ljava/lang/String;"), path));
            default:
                // createSymlink takes the target first and the new link second, so path, the link
                // here, is the last argument.
                return std::to_string(env_->CallStaticIntMethod(
                    type, method("createSymlink", "(Ljava/lang/String;Ljava/lang/String;)I"), target, path));
        }
    }
    // The string the entry's path conversion gets.
    std::string pathOf(Entry entry) const {
        // Must match the argument that callThroughJava passes on: createSymlink's path is the new
        // link, which doesn't exist yet.
        switch (entry) {
            case Entry::LinkType:
            case Entry::LinkTarget: return link();
            case Entry::FreeSpace: return dir.path();
            case Entry::FileGroup: return file();
            default: return newLink();
        }
    }

private:
    // GetStaticMethodID leaves an exception pending when the name and signature match no static
    // method, so both must agree with the Java class.
    jmethodID method(const char *name, const char *signature) {
        return env_->GetStaticMethodID(harness::nativeUtilsClass(), name, signature);
    }
    std::string answer(jobject string) {
        // describe would call into the VM, which isn't allowed while an exception is pending, so a
        // fixed word takes the place of the answer.
        if (env_->ExceptionCheck()) {
            return "(pending)";
        }
        return describe(env_, static_cast<jstring>(string));
    }
};

// With the heap full, the conversion's getBytes (or the lookup after it)
// raises an Error: it reaches the Java caller, and nothing is done. Each
// entry is called once first, so that linking the native method does not
// meet the full heap; the getBytes calls show the library was reached.
TEST_P(FullHeap, TheErrorReachesTheJavaCaller) {
    Entry entry = GetParam();
    LocalFrame frame(env_);
    jstring path = harness::javaString(env_, utf16(pathOf(entry)));
    jstring target = harness::javaString(env_, utf16(file()));
    // This answer, obtained with memory to spare, is also what the last call of the test has to
    // repeat.
    const std::string expected = callThroughJava(entry, path, target);
    ASSERT_EQ(harness::takeException(env_), "");
    ASSERT_NE(expected, failureOf(entry));
    // The first createSymlink has made the link. It is removed so that its presence later can only
    // come from the call under the full heap, and so that the last call can succeed again.
    unlink(newLink().c_str());

    jobject heap = fillHeap(env_);
    harness::record();
    callThroughJava(entry, path, target);
    // Fetching and clearing the exception are both allowed while it is pending, and the reference
    // keeps the object for the checks below.
    jthrowable thrown = env_->ExceptionOccurred();
    env_->ExceptionClear();
    harness::stopRecording();
    int getBytesCalls = harness::counts().getBytesCalls;
    // The heap is released before the checks, because FindClass and the printing of the class name
    // may need to allocate.
    env_->DeleteGlobalRef(heap);

    // One call is expected for createSymlink as well: the Error from the link path's conversion
    // keeps the target from being converted.
    EXPECT_EQ(getBytesCalls, 1) << "the library's conversion was not reached";
    ASSERT_NE(thrown, nullptr) << "nothing reached the caller";
    jclass error = env_->FindClass("java/lang/Error");
    EXPECT_TRUE(env_->IsInstanceOf(thrown, error));
    // Thrown again so that takeException can read its class for the printed line and leave nothing
    // pending.
    env_->Throw(thrown);
    printf("%s with the heap full: %s\n", entryName(entry), harness::takeException(env_).c_str());
    EXPECT_FALSE(harness::exists(newLink())) << "a link was created";

    EXPECT_EQ(callThroughJava(entry, path, target), expected) << "once the heap is free again";
    EXPECT_EQ(harness::takeException(env_), "");
}

INSTANTIATE_TEST_SUITE_P(Entries, FullHeap,
                         ::testing::Values(Entry::LinkType, Entry::LinkTarget, Entry::FreeSpace, Entry::FileGroup,
                                           Entry::SymlinkLink),
                         [](const ::testing::TestParamInfo<Entry> &info) { return std::string(entryName(info.param)); });

}  // namespace

namespace {

// --- null strings ----------------------------------------------------------------

class NullArgument : public Entries, public ::testing::WithParamInterface<Entry> {};

// A null string fails before the VM is asked anything.
TEST_P(NullArgument, GivesTheFailureResultWithoutAnyJniCall) {
    Entry entry = GetParam();
    LocalFrame frame(env_);
    jclass type = harness::nativeUtilsClass();
    std::string result;
    // Starts after the frame and the class are obtained, so their JNI calls aren't counted.
    harness::record();
    switch (entry) {
        case Entry::LinkType:
            result = std::to_string(Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(env_, type, nullptr));
            break;
        case Entry::LinkTarget:
            // describe returns for a null reference before using env, so it adds nothing to the
            // count even though recording is still on.
            result = describe(env_, Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(env_, type, nullptr));
            break;
        case Entry::FreeSpace:
            result = std::to_string(Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(env_, type, nullptr));
            break;
        // The suite passes four entries, and getFileGroup is the one left for this label.
        default:
            result = describe(env_, Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(env_, type, nullptr));
            break;
    }
    harness::stopRecording();
    EXPECT_EQ(result, failureOf(entry));
    // No call of any counted kind was made, so the null was noticed before a conversion began.
    EXPECT_EQ(harness::counts().total(), 0);
    EXPECT_FALSE(env_->ExceptionCheck());
}

INSTANTIATE_TEST_SUITE_P(Entries, NullArgument,
                         ::testing::Values(Entry::LinkType, Entry::LinkTarget, Entry::FreeSpace, Entry::FileGroup),
                         [](const ::testing::TestParamInfo<Entry> &info) { return std::string(entryName(info.param)); });

// --- the class argument -------------------------------------------------------------

TEST_F(Entries, SecondArgumentIsNeverRead) {
    jclass type = harness::nativeUtilsClass();
    // createSymlink is left out of this loop because it changes the disk, so two identical calls
    // can't give the same answer.
    for (Entry entry : {Entry::LinkType, Entry::LinkTarget, Entry::FreeSpace, Entry::FileGroup, Entry::EffectiveGroup}) {
        Outcome withClass = call(entry, type, newLink());
        Outcome withNull = call(entry, nullptr, newLink());
        EXPECT_EQ(withClass.result, withNull.result) << entryName(entry);
        // Equal results alone would also fit two failures, so the answer must differ from the
        // failure result too.
        EXPECT_NE(withNull.result, failureOf(entry)) << entryName(entry);
        EXPECT_EQ(withNull.pending, "");
    }
    EXPECT_EQ(call(Entry::SymlinkLink, nullptr, newLink()).result, "0");
    // A second link name is needed: the call before has created newLink(), and a repeat on it
    // would give -1.
    EXPECT_EQ(call(Entry::SymlinkLink, type, dir / "other").result, "0");

    LocalFrame frame(env_);
    EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator(env_, nullptr),
              Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator(env_, type));
    // The mask belongs to the whole process, so the old one is kept and put back at the end. In
    // between, the checks follow one chain: 022 is read, setting 027 answers the earlier 022, and
    // 027 is then read.
    mode_t saved = umask(022);
    EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(env_, nullptr), 022);
    EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(env_, nullptr, 027), 022);
    EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(env_, type), 027);
    umask(saved);
}

// --- createSymlink's two conversions -------------------------------------------------

struct HalfNull {
    // Used as the test's name suffix.
    const char *name;
    bool nullTarget;
    bool nullLink;
};

class SymlinkWithNull : public Entries, public ::testing::WithParamInterface<HalfNull> {};

// The other string is still converted, and released.
TEST_P(SymlinkWithNull, ConvertsAndReleasesTheOtherString) {
    const HalfNull &row = GetParam();
    LocalFrame frame(env_);
    // The name gives the target a length different from the link path's, so that the probe can
    // tell from a block's size which string was copied. The next line makes sure of it.
    std::string target = dir / "a-target-of-its-own-length";
    ASSERT_NE(target.size(), newLink().size());
    jstring targetString = row.nullTarget ? nullptr : harness::javaString(env_, utf16(target));
    jstring linkString = row.nullLink ? nullptr : harness::javaString(env_, utf16(newLink()));
    // Gives 1 when one string is null and 0 when both are.
    int conversions = (row.nullTarget ? 0 : 1) + (row.nullLink ? 0 : 1);
    // Block size of the string that isn't null, terminator included. With both null it is the link
    // path's size, and the probe must then count no such block.
    size_t converted = (row.nullTarget ? newLink() : target).size() + 1;

    probe::startRecording();
    harness::record();
    jint result = Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(env_, harness::nativeUtilsClass(),
                                                                               targetString, linkString);
    harness::stopRecording();
    probe::stopRecording();

    EXPECT_EQ(result, -1);
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_EQ(harness::counts().getBytesCalls, conversions);
    EXPECT_EQ(probe::allocatedOfSize(converted), conversions) << "the other string was not converted";
    // Checked together with the allocation count above: no live block would prove nothing if none
    // had been made.
    EXPECT_EQ(probe::liveOfSize(converted), 0) << "the other string was not released";
    EXPECT_FALSE(harness::exists(newLink()));
}

INSTANTIATE_TEST_SUITE_P(Entries, SymlinkWithNull,
                         ::testing::Values(HalfNull{"NullTarget", true, false}, HalfNull{"NullLink", false, true},
                                           HalfNull{"BothNull", true, true}),
                         [](const ::testing::TestParamInfo<HalfNull> &info) { return std::string(info.param.name); });

struct FirstConversion {
    Fault fault;
    // False for the getBytes exception, which the library clears itself.
    bool pending;  // the fault leaves an exception pending
    bool needsFreshCaches;
    // Conversions that get as far as getBytes: 0 when the fault strikes earlier, 1 when it ends
    // the call there, 2 when the target is still converted afterwards.
    int getBytesCalls;
};

class SymlinkFirstConversion : public Entries, public ::testing::WithParamInterface<FirstConversion> {};

// The link path is converted first. An exception it leaves pending ends
// the call; a getBytes exception, already cleared, does not.
TEST_P(SymlinkFirstConversion, PendingExceptionStopsTheSecond) {
    const FirstConversion &row = GetParam();
    if (row.needsFreshCaches && cachesMayBeWarm()) {
        GTEST_SKIP() << "needs a fresh library: run this test alone (ctest does)";
    }
    // Keeps a described exception out of the test's output; the captured text isn't examined in
    // this test.
    harness::StderrCapture stderrText;
    // No skip is given, so the fault meets the first matching call, which belongs to the link
    // path.
    harness::arm(row.fault);
    Outcome outcome = call(Entry::SymlinkLink, harness::nativeUtilsClass(), newLink());
    stderrText.finish();
    const harness::Counts &calls = harness::counts();

    EXPECT_TRUE(harness::faultFired());
    EXPECT_EQ(outcome.result, "-1");
    // Compares two truth values, so the class name is added to the message to show which exception
    // was or wasn't there.
    EXPECT_EQ(outcome.pending.empty(), !row.pending) << outcome.pending;
    // Once getBytes runs (or a description), Java code whose natives use
    // the same functions runs too: only getBytes calls then tell the
    // library's conversions apart.
    if (row.pending && row.getBytesCalls == 0) {
        // One reservation means that the target's conversion was not even begun.
        EXPECT_EQ(calls.ensureLocalCapacity, 1) << "a second conversion was attempted";
    }
    EXPECT_EQ(calls.getBytesCalls, row.getBytesCalls) << "a second conversion was attempted";
    EXPECT_FALSE(harness::exists(newLink()));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SymlinkFirstConversion,
    ::testing::Values(FirstConversion{Fault::EnsureLocalCapacity, true, false, 0},
                      FirstConversion{Fault::GetBytesLookup, true, true, 0},
                      FirstConversion{Fault::GetBytesThrows, false, false, 2},
                      FirstConversion{Fault::GetBytesThrowsError, true, false, 1},
                      FirstConversion{Fault::ErrorClassLookup, true, false, 1}),
    [](const ::testing::TestParamInfo<FirstConversion> &info) { return std::string(harness::faultName(info.param.fault)); });

// Checks the order of the arguments, the order of their conversion, and that the target is stored
// as given. The target doesn't exist relative to the link, which symlink allows because it keeps
// the text without resolving it.
TEST_F(Entries, CreateSymlinkTakesTargetThenLinkPath) {
    LocalFrame frame(env_);
    jclass type = harness::nativeUtilsClass();
    std::string relative = "../somewhere/else";
    jstring target = harness::javaString(env_, utf16(relative));
    jstring linkPath = harness::javaString(env_, utf16(newLink()));
    harness::record();
    ASSERT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(env_, type, target, linkPath), 0);
    harness::stopRecording();
    // Asserted, not just expected, because the two entries of getBytesOn are read next.
    ASSERT_EQ(harness::counts().getBytesCalls, 2);
    // This compares the references themselves, not the strings' contents. It works because the
    // test calls the entry directly with these same local references.
    EXPECT_EQ(harness::counts().getBytesOn[0], linkPath) << "the link path is converted first";
    EXPECT_EQ(harness::counts().getBytesOn[1], target);
    // readlink adds no terminator. The zeroed array, with one byte withheld from the size,
    // provides it.
    char stored[256] = {};
    ASSERT_GT(readlink(newLink().c_str(), stored, sizeof stored - 1), 0);
    EXPECT_STREQ(stored, relative.c_str());
    EXPECT_EQ(Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(env_, type, target, linkPath), -1)
        << "an existing link path, even with the same target";
    EXPECT_FALSE(env_->ExceptionCheck());
}

// --- paths holding U+0000 ----------------------------------------------------------

struct ZeroByteCase {
    const char *name;
    Entry entry;
    // Read only for createSymlink; the other rows pass false.
    bool inTarget;  // createSymlink: the zero byte is in the target, not the link path
};

class ZeroByte : public Entries, public ::testing::WithParamInterface<ZeroByteCase> {
protected:
    std::string run(const ZeroByteCase &row, bool withZero) {
        // The length of 5 is needed because the constructor without one would stop at the leading
        // zero and give an empty string.
        const std::u16string tail(u"\0tail", 5);
        auto path = [&](const std::string &text, bool zero) {
            if (zero) {
                // The copy holds the text, the five units of the tail at one byte each, and a
                // terminator: a path of 20 characters gives 26. This size singles out the refused
                // copy in the probe.
                refusedCopySize = text.size() + tail.size() + 1;
            }
            return harness::javaString(env_, zero ? utf16(text) + tail : utf16(text));
        };
        LocalFrame frame(env_);
        jclass type = harness::nativeUtilsClass();
        std::string result;
        // Recording starts inside run, so the test must read the probe's counts for one run before
        // it starts the next.
        probe::startRecording();
        switch (row.entry) {
            case Entry::LinkType:
                result = std::to_string(Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(
                    env_, type, path(link(), withZero)));
                break;
            case Entry::LinkTarget:
                // describe is given the returned string directly, so an entry that wrongly
                // accepted the path shows its answer in the failed comparison.
                result = describe(env_, Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(
                                            env_, type, path(link(), withZero)));
                break;
            case Entry::FreeSpace: {
                jlong bytes = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(
                    env_, type, path(dir.path(), withZero));
                // As elsewhere, the changing amount is reduced to one word that can't equal the
                // failure result.
                result = bytes >= 0 ? "bytes" : std::to_string(bytes);
                break;
            }
            case Entry::FileGroup:
                result = describe(env_, Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(
                                            env_, type, path(file(), withZero)));
                break;
            default:
                // At most one of the two strings gets the zero byte, chosen by inTarget; the other
                // stays a usable path, so a refusal can only come from the marked one.
                result = std::to_string(Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(
                    env_, type, path(file(), withZero && row.inTarget), path(newLink(), withZero && !row.inTarget)));
                break;
        }
        probe::stopRecording();
        EXPECT_FALSE(env_->ExceptionCheck());
        return result;
    }
    // Set by the run with the zero byte and left alone by a run without it.
    size_t refusedCopySize = 0;
};

// The system would see the text before the zero byte, an existing path:
// the entry refuses instead, releases the copy and changes nothing.
TEST_P(ZeroByte, IsRefusedWithTheFailureResult) {
    const ZeroByteCase &row = GetParam();
    EXPECT_EQ(run(row, true), failureOf(row.entry));
    EXPECT_EQ(probe::allocatedOfSize(refusedCopySize), 1) << "the string was not converted";
    EXPECT_EQ(probe::liveOfSize(refusedCopySize), 0) << "the refused copy was not released";
    EXPECT_FALSE(harness::exists(newLink())) << "a link was created";
    // Comes last for two reasons: it restarts the probe's recording, and for createSymlink it
    // creates the link that the check above expects to be missing.
    EXPECT_NE(run(row, false), failureOf(row.entry)) << "the text before the zero byte fails by itself";
}

// Both createSymlink rows use the same Entry value; inTarget makes the difference, and the row's
// own name keeps the tests distinct.
INSTANTIATE_TEST_SUITE_P(
    Entries, ZeroByte,
    ::testing::Values(ZeroByteCase{"LinkType", Entry::LinkType, false},
                      ZeroByteCase{"LinkTarget", Entry::LinkTarget, false},
                      ZeroByteCase{"FreeSpace", Entry::FreeSpace, false},
                      ZeroByteCase{"FileGroup", Entry::FileGroup, false},
                      ZeroByteCase{"SymlinkLinkPath", Entry::SymlinkLink, false},
                      ZeroByteCase{"SymlinkTarget", Entry::SymlinkLink, true}),
    [](const ::testing::TestParamInfo<ZeroByteCase> &info) { return std::string(info.param.name); });

// The longest target Linux stores comes back whole through the entry.
TEST_F(Entries, LinkTargetOf4095BytesComesBackWhole) {
    std::string text;
    // The loop adds two bytes at a time and ends at 4096; the resize then drops the final slash,
    // leaving 4095 bytes that end in b.
    while (text.size() < 4095) {
        text += "b/";
    }
    text.resize(4095);
    std::string longLink = dir / "long";
    // The target names nothing that exists, which is no obstacle, since the link only stores its
    // text.
    ASSERT_EQ(symlink(text.c_str(), longLink.c_str()), 0);
    LocalFrame frame(env_);
    jstring target = Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(
        env_, harness::nativeUtilsClass(), harness::javaString(env_, utf16(longLink)));
    ASSERT_FALSE(env_->ExceptionCheck());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(harness::utf16Of(env_, target), utf16(text));
}

// --- the umask -------------------------------------------------------------------------

// Saves the mask it finds and puts it back.
class Umask : public harness::JniTest {
protected:
    void SetUp() override {
        JniTest::SetUp();
        // Reading the mask means setting another one for a moment, so the found value is put back
        // at once.
        saved = umask(022);
        umask(saved);
    }
    void TearDown() override {
        // Restored even when a check in the test has failed, since later tests in the process
        // would otherwise create files under a changed mask.
        umask(saved);
        JniTest::TearDown();
    }
    // Reads the mask through the system call, without the library, so that it can check what the
    // entries really left in force.
    static mode_t twoCallReading() {
        mode_t mask = umask(0);
        umask(mask);
        return mask;
    }
    jint get() {
        LocalFrame frame(env_);
        return Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(env_, harness::nativeUtilsClass());
    }
    jint set(jint mask) {
        LocalFrame frame(env_);
        return Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(env_, harness::nativeUtilsClass(), mask);
    }
    // Holds the mask found by SetUp; tests and entries may change the process's mask freely in
    // between.
    mode_t saved = 0;
};

TEST_F(Umask, GetGivesTheMaskInForceAndLeavesIt) {
    // The values include both extremes, 0 and 0777, and 0157, whose three digits all differ, so
    // that mixed-up owner, group and other bits would show.
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(0777), mode_t(0157)}) {
        umask(mask);
        EXPECT_EQ(get(), jint(mask));
        // A getter that read the mask by setting another and didn't restore it would give a
        // different answer here.
        EXPECT_EQ(get(), jint(mask)) << "read twice";
        EXPECT_EQ(twoCallReading(), mask) << "changed by reading";
    }
}

struct SetCase {
    jint given;
    // What remains of given after everything outside 0777 is dropped.
    jint inForce;
};

class UmaskSet : public Umask, public ::testing::WithParamInterface<SetCase> {};

// Answers the mask before, keeps only the permission bits, and its answer
// restores the earlier mask.
TEST_P(UmaskSet, SetsThePermissionBits) {
    const SetCase &row = GetParam();
    // A known starting mask, so the first answer must be 022 whatever the process had before.
    umask(022);
    EXPECT_EQ(set(row.given), 022);
    EXPECT_EQ(get(), row.inForce);
    EXPECT_EQ(twoCallReading(), mode_t(row.inForce));
    // The answer is the mask as it was in force, not as it was given: after set(-1) this is 0777.
    EXPECT_EQ(set(022), row.inForce);
    EXPECT_EQ(twoCallReading(), mode_t(022));
}

// The rows with bits above 0777 show them being dropped: 02000 | 022 leaves 022, 01000 | 07 leaves
// 07, and -1, with every bit set, leaves 0777.
INSTANTIATE_TEST_SUITE_P(Masks, UmaskSet,
                         ::testing::Values(SetCase{077, 077}, SetCase{0, 0}, SetCase{-1, 0777},
                                           SetCase{02000 | 022, 022}, SetCase{07777, 0777}, SetCase{01000 | 07, 07}),
                         [](const ::testing::TestParamInfo<SetCase> &info) {
                             // Masks appear in decimal, so 077 becomes Given63. A minus sign isn't
                             // allowed in a test name, so -1 becomes Given0Minus1, which also
                             // keeps it apart from Given0.
                             return "Given" + std::to_string(info.param.given < 0 ? 0 : info.param.given) +
                                    (info.param.given < 0 ? "Minus1" : "");
                         });

}  // namespace
