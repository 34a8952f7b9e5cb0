// The string bridge, getNativeChars and getJstring, in a real VM.
#include "harness.h"
#include "nativeUtils.h"

#include <gmock/gmock.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using harness::Fault;
using harness::JniTest;
using harness::LocalFrame;
namespace probe = harness::mallocProbe;

namespace {

// The explicit length carries zero bytes into the string, where a plain conversion from const char
// * would stop at the first one.
std::string bytesOf(const char *chars, size_t length) { return std::string(chars, length); }

// Answers the charset's name or, if a Java call throws, what takeException gives for the
// exception, so that a comparison with "UTF-8" fails and shows the cause.
std::string defaultCharset(JNIEnv *env) {
    jclass charset = env->FindClass("java/nio/charset/Charset");
    jmethodID defaultOne = env->GetStaticMethodID(charset, "defaultCharset", "()Ljava/nio/charset/Charset;");
    jobject value = env->CallStaticObjectMethod(charset, defaultOne);
    // CallObjectMethod below must not be made with an exception pending.
    if (env->ExceptionCheck()) {
        return harness::takeException(env);
    }
    jmethodID name = env->GetMethodID(charset, "name", "()Ljava/lang/String;");
    jstring text = static_cast<jstring>(env->CallObjectMethod(value, name));
    if (env->ExceptionCheck()) {
        return harness::takeException(env);
    }
    const char *chars = env->GetStringUTFChars(text, nullptr);
    // The characters are copied before the release, which ends their validity.
    std::string result(chars);
    env->ReleaseStringUTFChars(text, chars);
    return result;
}

// --- conversions -------------------------------------------------------------

struct ConversionCase {
    // Becomes the test's name suffix, so it has to be unique and made of letters, digits or
    // underscores.
    const char *name;
    std::u16string java;
    std::string bytes;  // what the default charset (UTF-8) makes of it
};

class Conversion : public JniTest, public ::testing::WithParamInterface<ConversionCase> {};

// Java -> native keeps every byte in an exactly sized block; native -> Java
// gives the same string back (up to a zero byte, where getJstring stops).
TEST_P(Conversion, NativeCharsKeepEveryByteAndRoundTrip) {
    ASSERT_EQ(defaultCharset(env_), "UTF-8") << "these cases assume a UTF-8 default charset";
    const ConversionCase &row = GetParam();
    LocalFrame frame(env_);
    jstring input = harness::javaString(env_, row.java);

    // Only getNativeChars runs while the probe records, so the block measured below is its own.
    probe::startRecording();
    char *chars = getNativeChars(env_, input);
    probe::stopRecording();
    ASSERT_NE(chars, nullptr);
    EXPECT_FALSE(env_->ExceptionCheck());
    // The size follows the encoded bytes, not the UTF-16 units. NonAscii has four units, which
    // encode to 2 + 3 + 4 = 9 bytes, so its block holds 10; Empty still gets 1 for the terminator.
    EXPECT_EQ(probe::sizeOf(chars), row.bytes.size() + 1) << "the block holds n + 1 bytes";
    // Comparing by length also covers what follows an inner zero: ZeroInside compares the four
    // bytes a, 0, b, 0.
    EXPECT_EQ(bytesOf(chars, row.bytes.size() + 1), row.bytes + std::string(1, '\0'));

    jstring back = getJstring(env_, chars);
    // getJstring reads the block, so it is released only after that call.
    free(chars);
    ASSERT_FALSE(env_->ExceptionCheck());
    ASSERT_NE(back, nullptr);
    // Without a zero, find gives npos and substr keeps the whole string. ZeroInside finds it at 1
    // and expects "a"; ZeroAtEnds finds it at 0 and expects an empty string.
    std::u16string expected = row.java.substr(0, row.java.find(u'\0'));
    EXPECT_EQ(harness::utf16Of(env_, back), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, Conversion,
    ::testing::Values(ConversionCase{"Empty", u"", ""},
                      ConversionCase{"Ascii", u"/tmp/a b", "/tmp/a b"},
                      ConversionCase{"ZeroInside", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
                      ConversionCase{"ZeroAtEnds", std::u16string(u"\0x\0", 3), std::string("\0x\0", 3)},
                      ConversionCase{"NonAscii", u"\u00e9\u20ac\U0001D11E",
                                     "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"}),
    [](const ::testing::TestParamInfo<ConversionCase> &info) { return std::string(info.param.name); });

using Bridge = JniTest;

TEST_F(Bridge, JstringStopsAtTheFirstZeroByte) {
    const struct {
        const char *bytes;
        // Counts the literal's own terminator as well: "ab\0cd" is five characters plus one, so 6.
        size_t length;
        std::u16string expected;
    } cases[] = {
        {"", 1, u""},
        {"ab\0cd", 6, u"ab"},
        {"\0tail", 6, u""},
    };
    for (const auto &row : cases) {
        LocalFrame frame(env_);
        // The bytes are handed over in a separate copy, so the literal can serve as the reference
        // when the test checks that nothing was overwritten.
        std::vector<char> buffer(row.bytes, row.bytes + row.length);
        jstring string = getJstring(env_, buffer.data());
        ASSERT_FALSE(env_->ExceptionCheck());
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(harness::utf16Of(env_, string), row.expected);
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(row.bytes, row.length))
            << "the caller's bytes are not changed";
    }
}

TEST_F(Bridge, NullStringGivesNullWithoutAnyJniCall) {
    LocalFrame frame(env_);
    // Recording starts after the frame is pushed, so the total of 0 concerns getNativeChars alone.
    harness::record();
    char *chars = getNativeChars(env_, nullptr);
    harness::stopRecording();
    EXPECT_EQ(chars, nullptr);
    EXPECT_EQ(harness::counts().total(), 0);
    EXPECT_FALSE(env_->ExceptionCheck());
}

// --- caches: each test needs the process to itself ----------------------------

class BridgeCache : public JniTest {
protected:
    void SetUp() override {
        JniTest::SetUp();
        // The look-up counts hold only from empty caches: once a cache is filled, a test expecting
        // one look-up would see none. A skip in SetUp keeps the test body from running.
        if (cachesMayBeWarm()) {
            GTEST_SKIP() << "needs a fresh library: run this test alone (ctest does)";
        }
    }
};

// The frames are sized so that -Xcheck:jni warns if a conversion leaves
// more behind than it should: getNativeChars only the string's class (the
// VM drops it when the native method returns), getJstring nothing but the
// string it returns. (The check allows 32 references beyond the capacity.)
constexpr int kConversions = 100;

TEST_F(BridgeCache, OneGetBytesLookupOverManyConversions) {
    // One slot is for the input and one for the class reference each conversion may leave, 101 in
    // all.
    LocalFrame frame(env_, kConversions + 1);
    jstring input = harness::javaString(env_, u"/some/path");
    harness::record();
    for (int i = 0; i < kConversions; ++i) {
        free(getNativeChars(env_, input));
    }
    harness::stopRecording();
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_EQ(harness::counts().getBytesLookups, 1);
    EXPECT_EQ(harness::counts().getBytesCalls, kConversions);
    EXPECT_EQ(harness::counts().findStringClass, 0) << "getNativeChars needs no String class";
}

TEST_F(BridgeCache, OneClassAndConstructorLookupOverManyJstrings) {
    // With the 32 extra references the check allows, 36 fit. A conversion that left one behind
    // each time would pass that limit well before the hundredth.
    LocalFrame frame(env_, 4);
    harness::record();
    for (int i = 0; i < kConversions; ++i) {
        jstring string = getJstring(env_, "text");
        ASSERT_FALSE(env_->ExceptionCheck());
        ASSERT_NE(string, nullptr);
        // The returned string is the caller's to drop; kept, the strings themselves would overrun
        // the small frame.
        env_->DeleteLocalRef(string);
    }
    harness::stopRecording();
    const harness::Counts &calls = harness::counts();
    // The first call finds the class, makes it global and looks up the constructor; the later 99
    // calls reuse both and only create their string.
    EXPECT_EQ(calls.findStringClass, 1);
    EXPECT_EQ(calls.newGlobalRef, 1);
    EXPECT_EQ(calls.constructorLookups, 1);
    EXPECT_EQ(calls.newObject, kConversions);
    EXPECT_EQ(calls.getBytesLookups, 0) << "getJstring needs no getBytes";
}

TEST_F(BridgeCache, NativeCharsNeverFillTheStringClass) {
    LocalFrame frame(env_, 16);
    jstring input = harness::javaString(env_, u"x");
    for (int i = 0; i < 10; ++i) {
        free(getNativeChars(env_, input));
    }
    ASSERT_FALSE(env_->ExceptionCheck());
    // Recording begins after ten conversions the other way. A count of 1 shows that they left the
    // String class and its constructor still to be looked up.
    harness::record();
    jstring string = getJstring(env_, "x");
    harness::stopRecording();
    ASSERT_FALSE(env_->ExceptionCheck());
    EXPECT_NE(string, nullptr);
    EXPECT_EQ(harness::counts().findStringClass, 1);
    EXPECT_EQ(harness::counts().constructorLookups, 1);
}

// Threads that race the first fill of the caches all convert correctly, in
// both directions, and the VM sees nothing wrong.
TEST_F(BridgeCache, ThreadsRacingTheFirstFillAllConvert) {
    constexpr int kThreads = 8;
    JavaVM *vm = nullptr;
    ASSERT_EQ(env_->GetJavaVM(&vm), 0);
    std::atomic<int> ready{0};
    std::atomic<int> correct{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // rest is shared by reference and outlives them thanks to the joins below.
        threads.emplace_back([&, t] {
            // A JNIEnv is valid only on its own thread, so each thread attaches to the VM and gets
            // one, rather than using env_.
            JNIEnv *env = nullptr;
            if (vm->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK) {
                return;
            }
            env->PushLocalFrame(16);
            std::string text = "/thread/" + std::to_string(t);
            jstring input = harness::javaString(env, std::u16string(text.begin(), text.end()));
            ++ready;
            // The threads spin here until all eight are ready, so that their first getJstring
            // calls fall as close together as possible. The input string is made beforehand to
            // keep its cost out of the race.
            while (ready.load() < kThreads) {
            }
            jstring made = getJstring(env, text.c_str());
            bool ok = !env->ExceptionCheck() && made != nullptr;
            // If getJstring gave no usable string, the prepared input takes its place; ok is
            // already false then and stays so.
            char *chars = getNativeChars(env, ok ? made : input);
            ok = ok && !env->ExceptionCheck() && chars != nullptr && text == chars;
            free(chars);
            correct += ok ? 1 : 0;
            // The frame is popped while the thread is still attached, since env can't be used
            // after the detach.
            env->PopLocalFrame(nullptr);
            vm->DetachCurrentThread();
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(correct.load(), kThreads);
}

struct LookupCase {
    Fault fault;
    bool nativeChars;  // the failing look-up belongs to getNativeChars
    // Class of the exception the failed step leaves, or "" for none: NewGlobalRef can fail by
    // returning null without throwing.
    std::string pending;
};

class FailedLookup : public BridgeCache, public ::testing::WithParamInterface<LookupCase> {
protected:
    // Picks the counter of the look-up that must be repeated. A failed NewGlobalRef is counted by
    // the search for the String class, because without the global reference the class has to be
    // found again.
    int lookups() const {
        const harness::Counts &calls = harness::counts();
        switch (GetParam().fault) {
            case Fault::GetBytesLookup: return calls.getBytesLookups;
            case Fault::ConstructorLookup: return calls.constructorLookups;
            default: return calls.findStringClass;
        }
    }
    bool convert() {
        // Each conversion gets its own frame, so references from one attempt don't add up over the
        // three.
        LocalFrame frame(env_);
        if (GetParam().nativeChars) {
            char *chars = getNativeChars(env_, harness::javaString(env_, u"p"));
            free(chars);
            return chars != nullptr;
        }
        return getJstring(env_, "p") != nullptr;
    }
};

// A failed look-up leaves its cache empty: the next call looks up again,
// and once it succeeds no further look-up is made.
TEST_P(FailedLookup, IsRepeatedByTheNextCall) {
    const LookupCase &row = GetParam();
    // No record() is made here: the counts checked below run on from arm, over all three
    // conversions. They read 1 after the failure, 2 after the successful retry, and still 2 after
    // the third, which uses the cache.
    harness::arm(row.fault);
    bool first = convert();
    EXPECT_TRUE(harness::faultFired());
    EXPECT_FALSE(first);
    // This must come before the next convert, which could not properly call into the VM with an
    // exception pending.
    EXPECT_EQ(harness::takeException(env_), row.pending);
    EXPECT_EQ(lookups(), 1);

    EXPECT_TRUE(convert());
    EXPECT_FALSE(env_->ExceptionCheck());
    EXPECT_EQ(lookups(), 2);
    EXPECT_TRUE(convert());
    EXPECT_EQ(lookups(), 2);
    harness::stopRecording();
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, FailedLookup,
    ::testing::Values(LookupCase{Fault::GetBytesLookup, true, "java.lang.NoSuchMethodError"},
                      LookupCase{Fault::FindStringClass, false, "java.lang.NoClassDefFoundError"},
                      LookupCase{Fault::NewGlobalRef, false, ""},
                      LookupCase{Fault::ConstructorLookup, false, "java.lang.NoSuchMethodError"}),
    [](const ::testing::TestParamInfo<LookupCase> &info) { return std::string(harness::faultName(info.param.fault)); });

// --- the failure table -------------------------------------------------------------

struct FailureCase {
    Fault fault;
    // True for getNativeChars, false for getJstring.
    bool nativeChars;
    std::string pending;     // the exception left pending, "" for none
    std::string described;   // what must appear on standard error
};

// Built on BridgeCache because a look-up fault can be reached only while the cache it fills is
// empty.
class BridgeFailure : public BridgeCache, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BridgeFailure, GivesNullAndLeavesTheVmException) {
    const FailureCase &row = GetParam();
    // Twenty-two ASCII characters, so a native copy takes 23 bytes, the size searched for at the
    // end. The literal given to getJstring below must stay the same text.
    const std::u16string text = u"/a/path/of/some/length";
    LocalFrame frame(env_);
    jstring input = harness::javaString(env_, text);
    // The capture starts after the input exists and is finished before the checks, so it holds
    // just what the conversion printed.
    harness::StderrCapture stderrText;
    probe::startRecording();
    harness::arm(row.fault, text.size());
    bool isNull;
    if (row.nativeChars) {
        char *chars = getNativeChars(env_, input);
        isNull = chars == nullptr;
        // Matters only when the fault failed to stop the conversion; freeing null does nothing.
        free(chars);
    } else {
        isNull = getJstring(env_, "/a/path/of/some/length") == nullptr;
    }
    harness::stopRecording();
    probe::stopRecording();
    std::string pending = harness::takeException(env_);
    std::string printed = stderrText.finish();

    EXPECT_TRUE(harness::faultFired()) << "the fault was never reached";
    EXPECT_TRUE(isNull);
    EXPECT_EQ(pending, row.pending);
    if (row.described.empty()) {
        // HotSpot begins a description with "Exception in thread", so the word also gives away a
        // described Error whose class name lacks it.
        EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("Exception")));
    } else {
        EXPECT_THAT(printed, ::testing::HasSubstr(row.described));
    }
    EXPECT_EQ(probe::liveOfSize(text.size() + 1), 0) << "a copy was left behind";
}

// An exception thrown by getBytes is described and cleared, so nothing is pending, while an Error
// stays pending and isn't printed. A failed malloc gives null with neither.
INSTANTIATE_TEST_SUITE_P(
    NativeChars, BridgeFailure,
    ::testing::Values(FailureCase{Fault::EnsureLocalCapacity, true, "java.lang.OutOfMemoryError", ""},
                      FailureCase{Fault::GetBytesLookup, true, "java.lang.NoSuchMethodError", ""},
                      FailureCase{Fault::GetBytesThrows, true, "", "java.io.UnsupportedEncodingException"},
                      FailureCase{Fault::GetBytesThrowsError, true, "java.lang.OutOfMemoryError", ""},
                      FailureCase{Fault::ErrorClassLookup, true, "java.lang.OutOfMemoryError", ""},
                      FailureCase{Fault::MallocAfterGetBytes, true, "", ""}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(harness::faultName(info.param.fault)); });

INSTANTIATE_TEST_SUITE_P(
    Jstring, BridgeFailure,
    ::testing::Values(FailureCase{Fault::EnsureLocalCapacity, false, "java.lang.OutOfMemoryError", ""},
                      FailureCase{Fault::NewByteArray, false, "java.lang.OutOfMemoryError", ""},
                      FailureCase{Fault::FindStringClass, false, "java.lang.NoClassDefFoundError", ""},
                      FailureCase{Fault::NewGlobalRef, false, "", ""},
                      FailureCase{Fault::ConstructorLookup, false, "java.lang.NoSuchMethodError", ""},
                      FailureCase{Fault::NewObject, false, "java.lang.OutOfMemoryError", ""}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(harness::faultName(info.param.fault)); });

}  // namespace
