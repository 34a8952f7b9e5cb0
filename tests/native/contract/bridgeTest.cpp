// The string bridge, getNativeChars and getJstring: conversions, the three
// caches, and each failure of the VM, in whichever environment this binary
// provides.
#include "jniTest.h"

#include "nativeUtils.h"

#include <gmock/gmock.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using faults::Fn;

// --- conversions -------------------------------------------------------------

struct ConversionCase {
    const char *name;
    std::string bytes;  // what the default charset makes of the string
    bool utf8;          // a real VM's getBytes can give these bytes
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failure message would show the
// row's raw bytes in place of its name.
void PrintTo(const ConversionCase &row, std::ostream *out) { *out << row.name; }

class Conversion : public JniTest, public ::testing::WithParamInterface<ConversionCase> {};

// Java -> native keeps every byte in an exactly sized block and leaves
// only the string's class behind; native -> Java gives the bytes back up
// to the first zero byte, where getJstring stops. Each conversion runs in
// a frame of its own, so that the local references it holds at once are
// its own (where the environment counts them).
TEST_P(Conversion, NativeCharsKeepEveryByteAndRoundTrip) {
    const ConversionCase &row = GetParam();
    vm.isolated([&] {
        vm.enterNative();
        jstring input = vm.string(row.bytes);
        // Opened after the input is made, so the input's reference belongs to the outer frame and
        // not to the count below. The outer frame stays open to the end of the lambda, where the
        // last leaveNative closes it.
        vm.enterNative();
        allocRecord::startRecording();
        vm.record();
        char *chars = getNativeChars(vm.jni(), input);
        vm.stopRecording();
        allocRecord::stopRecording();
        expectPeakLocalsAtMost(vm, 2, "getNativeChars: the class and the byte array");
        vm.leaveNative(nullptr);
        // A fatal assertion returns from the lambda, which keeps the checks below from reading
        // through a null pointer.
        ASSERT_NE(chars, nullptr);
        EXPECT_EQ(vm.takeException(), "");
        EXPECT_EQ(allocRecord::sizeOf(chars), row.bytes.size() + 1) << "the block holds n + 1 bytes";
        // Both strings are built with an explicit length, so bytes behind an inner zero are
        // compared too: for "a\0b" that is four bytes, a, 0, b and the terminator.
        EXPECT_EQ(std::string(chars, row.bytes.size() + 1), row.bytes + std::string(1, '\0'));
        EXPECT_EQ(faults::count(vm.calls(), Fn::GetObjectClass), 1);

        vm.enterNative();
        jstring back = getJstring(vm.jni(), chars);
        expectPeakLocalsAtMost(vm, 3, "getJstring: the array, the class while found, the string");
        // The reference made in the inner frame ends with that frame. From here on back is the one
        // that leaveNative answers, which bytesOf reads in the outer frame.
        back = static_cast<jstring>(vm.leaveNative(back));
        // Freed only once getJstring has read it, and before the fatal assertions, so that a
        // failed one does not leak the block.
        free(chars);
        ASSERT_EQ(vm.takeException(), "");
        ASSERT_NE(back, nullptr);
        // c_str() cuts the expected bytes at the first zero as getJstring does: "a\0b" comes back
        // as "a", and "\0x\0" as the empty string.
        EXPECT_EQ(vm.bytesOf(back), std::string(row.bytes.c_str()));
        vm.leaveNative(nullptr);
    });
}

// Only the rows whose bytes this environment's getBytes can give.
std::vector<ConversionCase> conversionCases() {
    // The rows with zero bytes pass their length, since the constructor from a plain literal would
    // stop at the first zero and drop the very bytes under test.
    std::vector<ConversionCase> rows = {
        {"Empty", "", true},
        {"Ascii", "/tmp/a b", true},
        {"ZeroInside", std::string("a\0b", 3), true},
        {"ZeroAtEnds", std::string("\0x\0", 3), true},
        {"NonAscii", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", true},
        {"NotUtf8", "\xff\xfe\x80 not UTF-8", false},
        {"Long", std::string(70000, 'x'), true},
    };
    // Filtered before the tests are registered, so an environment without plain bytes has no
    // NotUtf8 test at all and runs the other six rows.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const ConversionCase &row) { return !row.utf8 && !Environment::kPlainBytes; }),
               rows.end());
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, Conversion, ::testing::ValuesIn(conversionCases()),
    [](const ::testing::TestParamInfo<ConversionCase> &info) { return std::string(info.param.name); });

using Bridge = JniTest;

TEST_F(Bridge, JstringStopsAtTheFirstZeroByte) {
    const struct {
        const char *bytes;
        // Counts the literal's own terminator as well: "ab\0cd" is five characters and a closing
        // zero, so 6. The copy made from it therefore ends in a zero even where the text has none
        // inside.
        size_t length;
        std::string expected;
    } cases[] = {
        {"", 1, ""},
        {"ab\0cd", 6, "ab"},
        {"\0tail", 6, ""},
    };
    vm.isolated([&] {
        for (const auto &row : cases) {
            vm.enterNative();
            // A writable copy of exactly the row's length, so that a write by getJstring would
            // show in the comparison with the literal below.
            std::vector<char> buffer(row.bytes, row.bytes + row.length);
            jstring string = getJstring(vm.jni(), buffer.data());
            ASSERT_EQ(vm.takeException(), "");
            ASSERT_NE(string, nullptr);
            EXPECT_EQ(vm.bytesOf(string), row.expected);
            EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(row.bytes, row.length))
                << "the caller's bytes are not changed";
            vm.leaveNative(string);
        }
    });
}

TEST_F(Bridge, NullStringGivesNullWithoutAnyJniCall) {
    vm.isolated([&] {
        vm.enterNative();
        // Recording starts after enterNative and stops before leaveNative, so that only calls made
        // by getNativeChars itself can appear in the count of zero.
        vm.record();
        char *chars = getNativeChars(vm.jni(), nullptr);
        vm.stopRecording();
        vm.leaveNative(nullptr);
        EXPECT_EQ(chars, nullptr);
        EXPECT_EQ(vm.calls().size(), 0u);
        EXPECT_EQ(vm.takeException(), "");
    });
}

// --- caches ------------------------------------------------------------------------

class BridgeCache : public JniTest {
protected:
    void SetUp() override {
        JniTest::SetUp();
        // The tests below count first lookups. A conversion made earlier in the same process would
        // have filled the caches and turned an expected 1 into 0.
        REQUIRE_COLD_CACHES();
    }
};

// The frames are sized so that a conversion that leaves more behind than
// it should is reported (by -Xcheck:jni, which allows 32 references beyond
// the capacity, or by the fake's frame check): getNativeChars only the
// string's class (dropped when the native method returns), getJstring
// nothing but the string it returns.
constexpr int kConversions = 100;

TEST_F(BridgeCache, OneGetBytesLookupOverManyConversions) {
    vm.isolated([&] {
        // Room for the input and for the one class reference that each conversion leaves: 1 + 100.
        vm.enterNative(kConversions + 1);
        jstring input = vm.string("/some/path");
        vm.record();
        for (int i = 0; i < kConversions; ++i) {
            // A failed conversion gives null, which free accepts, so the loop needs no check of
            // its own; the exception check after it reports the failure.
            free(getNativeChars(vm.jni(), input));
        }
        vm.stopRecording();
        EXPECT_EQ(vm.takeException(), "");
        EXPECT_EQ(faults::count(vm.calls(), Fn::GetMethodID, "getBytes"), 1);
        EXPECT_EQ(faults::count(vm.calls(), Fn::CallObjectMethod), kConversions);
        EXPECT_EQ(faults::count(vm.calls(), Fn::FindClass), 0) << "getNativeChars needs no String class";
        EXPECT_EQ(faults::count(vm.calls(), Fn::NewGlobalRef), 0);
        vm.leaveNative(nullptr);
    });
}

TEST_F(BridgeCache, OneClassAndConstructorLookupOverManyJstrings) {
    vm.isolated([&] {
        // A getJstring with empty caches holds up to three references at once, and each string is
        // deleted before the next round, so four are enough however many rounds there are.
        vm.enterNative(4);
        vm.record();
        for (int i = 0; i < kConversions; ++i) {
            jstring string = getJstring(vm.jni(), "text");
            ASSERT_EQ(vm.takeException(), "");
            ASSERT_NE(string, nullptr);
            // The frame lasts for the whole loop; without this, the strings of all rounds would
            // pile up in it.
            vm.jni()->DeleteLocalRef(string);
        }
        vm.stopRecording();
        const std::vector<faults::Call> &calls = vm.calls();
        EXPECT_EQ(faults::count(calls, Fn::FindClass, "java/lang/String"), 1);
        // A local reference to the class would end with the native frame, so the cached class has
        // to be a global one, made once and reused.
        EXPECT_EQ(faults::count(calls, Fn::NewGlobalRef), 1);
        EXPECT_EQ(faults::count(calls, Fn::GetMethodID, "<init>"), 1);
        EXPECT_EQ(faults::count(calls, Fn::NewObject), kConversions);
        EXPECT_EQ(faults::count(calls, Fn::GetMethodID, "getBytes"), 0) << "getJstring needs no getBytes";
        vm.leaveNative(nullptr);
    });
}

// Once filled, each direction is one capacity check and one region copy.
TEST_F(BridgeCache, FilledCachesLeaveTheShortestSequence) {
    vm.isolated([&] {
        vm.enterNative();
        jstring input = vm.string("path");
        // One conversion in each direction before recording fills the caches, so the sequences
        // below contain no lookup.
        free(getNativeChars(vm.jni(), input));
        vm.jni()->DeleteLocalRef(getJstring(vm.jni(), "text"));
        vm.record();
        free(getNativeChars(vm.jni(), input));
        vm.stopRecording();
        // The order is compared, not just the set. ExceptionOccurred comes before the array is
        // touched, because getBytes may have thrown. The single DeleteLocalRef is for the byte
        // array; the class reference stays until the frame ends.
        EXPECT_EQ(faults::functionsOf(vm.calls()),
                  (std::vector<Fn>{Fn::EnsureLocalCapacity, Fn::GetObjectClass, Fn::CallObjectMethod,
                                   Fn::ExceptionOccurred, Fn::GetArrayLength, Fn::GetByteArrayRegion,
                                   Fn::DeleteLocalRef}));
        // Recording again starts an empty list: the sequence expected next has none of the calls
        // from the first conversion.
        vm.record();
        jstring made = getJstring(vm.jni(), "text");
        vm.stopRecording();
        EXPECT_EQ(faults::functionsOf(vm.calls()),
                  (std::vector<Fn>{Fn::EnsureLocalCapacity, Fn::NewByteArray, Fn::SetByteArrayRegion,
                                   Fn::NewObject, Fn::DeleteLocalRef}));
        EXPECT_EQ(vm.bytesOf(made), "text");
        vm.leaveNative(made);
    });
}

TEST_F(BridgeCache, NativeCharsNeverFillTheStringClass) {
    vm.isolated([&] {
        // The input, ten class references left by the loop and up to three held by getJstring make
        // 14, which fits.
        vm.enterNative(16);
        jstring input = vm.string("x");
        for (int i = 0; i < 10; ++i) {
            free(getNativeChars(vm.jni(), input));
        }
        ASSERT_EQ(vm.takeException(), "");
        vm.record();
        jstring string = getJstring(vm.jni(), "x");
        vm.stopRecording();
        ASSERT_EQ(vm.takeException(), "");
        EXPECT_NE(string, nullptr);
        // Still one lookup after ten conversions the other way: getNativeChars neither fills this
        // cache nor relies on it.
        EXPECT_EQ(faults::count(vm.calls(), Fn::FindClass, "java/lang/String"), 1);
        EXPECT_EQ(faults::count(vm.calls(), Fn::GetMethodID, "<init>"), 1);
        vm.leaveNative(string);
    });
}

// --- a failed lookup -------------------------------------------------------------

class FailedLookup : public BridgeCache, public ::testing::WithParamInterface<const char *> {
protected:
    int lookups() {
        const faults::Kind &kind = faults::kind(GetParam());
        // NewGlobalRef is given an object and not a name, so it is counted by function alone; the
        // other lookups are also matched by the name they ask for.
        return faults::count(vm.calls(), kind.fn, kind.fn == Fn::NewGlobalRef ? nullptr : kind.lookup);
    }
    // Makes one complete native call in the direction the kind belongs to and tells whether it
    // gave a result. A pending exception is left for the caller to take. Each call has its own
    // frame, so a cache that passes the test has outlived the frame it was filled in.
    bool convert() {
        vm.enterNative();
        bool made;
        jstring result = nullptr;
        if (faults::kind(GetParam()).inNativeChars) {
            char *chars = getNativeChars(vm.jni(), vm.string("p"));
            made = chars != nullptr;
            free(chars);
        } else {
            result = getJstring(vm.jni(), "p");
            made = result != nullptr;
        }
        vm.leaveNative(result);
        return made;
    }
};

// A failed lookup leaves its cache empty: the next call looks up again,
// and once it succeeds no further lookup is made.
TEST_P(FailedLookup, IsRepeatedByTheNextCall) {
    const faults::Kind &kind = faults::kind(GetParam());
    vm.isolated([&] {
        vm.arm(named(kind));
        bool first = convert();
        EXPECT_TRUE(vm.trigger().hit(kind));
        EXPECT_FALSE(first);
        // Taking the exception also clears it, which the next conversion depends on: most JNI
        // functions must not be called while one is pending.
        EXPECT_EQ(vm.takeException(), kind.raises);
        EXPECT_EQ(lookups(), 1);

        EXPECT_TRUE(convert());
        EXPECT_EQ(vm.takeException(), "");
        // The count runs on from arm: the failed lookup and the repeated one make 2. The third
        // conversion must leave it at 2, which shows that the cache is now filled.
        EXPECT_EQ(lookups(), 2);
        EXPECT_TRUE(convert());
        EXPECT_EQ(lookups(), 2);
        vm.stopRecording();
    });
}

INSTANTIATE_TEST_SUITE_P(Bridge, FailedLookup,
                         ::testing::Values("GetBytesLookup", "FindStringClass", "NewGlobalRef", "ConstructorLookup"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// --- every kind of failure ----------------------------------------------------

class BridgeFailure : public BridgeCache, public ::testing::WithParamInterface<faults::Kind> {};

// Null, the VM's exception left pending (a throwing getBytes: described on
// standard error and cleared instead), and no native string left behind.
TEST_P(BridgeFailure, GivesNullAndLeavesTheVmException) {
    const faults::Kind &kind = GetParam();
    const std::string text = "/a/path/of/some/length";
    vm.isolated([&] {
        vm.enterNative();
        jstring input = vm.string(text);
        allocRecord::startRecording();
        // Armed after the input is made, so that the fault can only strike a call of the
        // conversion and not one that builds its argument.
        vm.arm(named(kind));
        bool isNull;
        if (kind.inNativeChars) {
            char *chars = getNativeChars(vm.jni(), input);
            isNull = chars == nullptr;
            // Frees the block even if the call succeeds against expectation, so that the leak
            // check at the end only reports a copy lost inside getNativeChars.
            free(chars);
        } else {
            isNull = getJstring(vm.jni(), text.c_str()) == nullptr;
        }
        vm.stopRecording();
        allocRecord::stopRecording();
        std::string pending = vm.takeException();
        std::string printed = vm.described();
        vm.leaveNative(nullptr);

        EXPECT_TRUE(vm.trigger().hit(kind)) << "the fault was never reached";
        EXPECT_TRUE(isNull);
        EXPECT_EQ(pending, kind.raises);
        // Only a throwing getBytes is printed. For the other kinds the exception is left to the
        // caller, so nothing may appear on standard error.
        if (kind.how == faults::How::Throw) {
            EXPECT_THAT(printed, ::testing::HasSubstr(Environment::kThrownByGetBytes));
        } else {
            EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("Exception")));
        }
        // A leaked copy is recognised by its size alone: the text has 22 characters, so a block of
        // 23 bytes.
        EXPECT_EQ(allocRecord::liveOfSize(text.size() + 1), 0) << "a copy was left behind";
    });
}

std::string kindName(const ::testing::TestParamInfo<faults::Kind> &info) { return info.param.name; }

std::vector<faults::Kind> kindsIn(bool nativeChars) {
    std::vector<faults::Kind> rows;
    for (const faults::Kind &kind : faults::kinds()) {
        // Both directions begin with EnsureLocalCapacity, so its kinds go into both lists. The
        // flag is then overwritten in the copy, since the test chooses the function to call by it;
        // for the other rows this changes nothing.
        if (kind.inNativeChars == nativeChars || kind.fn == Fn::EnsureLocalCapacity) {
            rows.push_back(kind);
            rows.back().inNativeChars = nativeChars;
        }
    }
    return rows;
}

// The two prefixes keep the test names apart, as the capacity kinds appear under the same name in
// both lists.
INSTANTIATE_TEST_SUITE_P(NativeChars, BridgeFailure, ::testing::ValuesIn(kindsIn(true)), kindName);
INSTANTIATE_TEST_SUITE_P(Jstring, BridgeFailure, ::testing::ValuesIn(kindsIn(false)), kindName);

}  // namespace
