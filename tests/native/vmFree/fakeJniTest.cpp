// The test environment is the oracle of the other tests: each of its
// discipline checks must fire on the misuse it is there for.
#include "fakeJni.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using fakejni::Env;
using fakejni::Fn;

// One row of the misuse table: act breaks a single JNI rule against a new Env, and reported must
// occur in the text of the first violation that follows.
struct Misuse {
    const char *name;
    std::function<void(Env &, JNIEnv *)> act;
    const char *reported;  // a piece of the violation's text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Misuse.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Misuse &row, std::ostream *out) { *out << row.name; }

class Discipline : public ::testing::TestWithParam<Misuse> {};

// Only the first violation is compared, so the preparatory calls of a row must be correct
// themselves: an earlier violation from them would hide the intended one and fail the row. The
// ASSERT stops the test before front() would be called on an empty vector.
TEST_P(Discipline, MisuseIsReported) {
    Env env;
    const Misuse &row = GetParam();
    row.act(env, env.jni());
    ASSERT_FALSE(env.violations().empty()) << row.name;
    EXPECT_NE(env.violations().front().find(row.reported), std::string::npos) << env.violations().front();
}

// The last argument names each test after its row, so row names must be unique and made only of
// characters GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Rows, Discipline,
    ::testing::Values(
        Misuse{"CallWhilePending",
               [](Env &env, JNIEnv *jni) {
                   // Index 0 is the very next call: the first NewByteArray fails and leaves its
                   // exception pending, and the second is the misuse.
                   env.armIndex(0);
                   jni->NewByteArray(1);
                   jni->NewByteArray(1);
               },
               "NewByteArray called while java.lang.OutOfMemoryError is pending"},
        Misuse{"ThrowWhilePending",
               [](Env &env, JNIEnv *jni) {
                   env.armIndex(0);
                   jni->NewByteArray(1);
                   // ExceptionOccurred runs first, as the argument, and may be called with an
                   // exception pending; Throw may not.
                   jni->Throw(jni->ExceptionOccurred());
               },
               "Throw called while java.lang.OutOfMemoryError is pending"},
        Misuse{"UseAfterDelete",
               [](Env &env, JNIEnv *jni) {
                   jbyteArray array = jni->NewByteArray(1);
                   jni->DeleteLocalRef(array);
                   jni->GetArrayLength(array);
                   (void)env;
               },
               "deleted local reference"},
        Misuse{"DeleteTwice",
               [](Env &, JNIEnv *jni) {
                   jbyteArray array = jni->NewByteArray(1);
                   jni->DeleteLocalRef(array);
                   jni->DeleteLocalRef(array);
               },
               "DeleteLocalRef twice"},
        Misuse{"NeverIssued",
               [](Env &, JNIEnv *jni) {
                   // A real, non-null address that the Env never handed out as a reference.
                   static int bogus;
                   jni->GetArrayLength(reinterpret_cast<jarray>(&bogus));
               },
               "never issued"},
        Misuse{"OtherThreadsReference",
               [](Env &, JNIEnv *jni) {
                   jbyteArray foreign = nullptr;
                   Env *other = nullptr;
                   // The join ensures that foreign is set before it is used. The other Env is on
                   // the heap so that it outlives its thread and its reference is still live when
                   // the first Env is given it; it is deleted only afterwards.
                   std::thread([&] {
                       other = new Env;
                       foreign = other->jni()->NewByteArray(1);
                   }).join();
                   jni->GetArrayLength(foreign);
                   delete other;
               },
               "never issued"},
        Misuse{"RegionPastTheEnd",
               [](Env &, JNIEnv *jni) {
                   jbyteArray array = jni->NewByteArray(4);
                   jbyte buffer[8] = {};
                   // Elements 1 to 4 are asked for and the last index is 3. The buffer has room
                   // for 8, so only the array's range is exceeded.
                   jni->GetByteArrayRegion(array, 1, 4, buffer);
               },
               "outside an array of 4"},
        Misuse{"StringRegionPastTheEnd",
               [](Env &env, JNIEnv *jni) {
                   jstring string = env.newStringEncoded(u"caf\u00e9", "caf?");
                   jchar buffer[8] = {};
                   // Start 2 plus length 3 ends at 5, one past the 4 characters.
                   jni->GetStringRegion(string, 2, 3, buffer);
               },
               "outside a string of 4"},
        Misuse{"NegativeRegion",
               [](Env &, JNIEnv *jni) {
                   jbyteArray array = jni->NewByteArray(4);
                   jbyte buffer[4] = {};
                   // Start 0 plus length -1 ends at -1, which a check of the end alone would let
                   // through.
                   jni->SetByteArrayRegion(array, 0, -1, buffer);
               },
               "outside an array of 4"},
        Misuse{"LocalLeftAtReturn",
               [](Env &env, JNIEnv *jni) {
                   env.enterNative();
                   jni->NewByteArray(1);
                   // The null result exempts nothing, so the array counts as left behind.
                   env.leaveNative(nullptr);
               },
               "made by NewByteArray still live"},
        Misuse{"LocalUsedAfterReturn",
               [](Env &env, JNIEnv *jni) {
                   jstring string = env.newString("s");
                   env.enterNative();
                   // A class reference from GetObjectClass is no leak at return, but it is dropped
                   // with the frame. The one violation here is therefore its use afterwards.
                   jclass cls = jni->GetObjectClass(string);
                   env.leaveNative(nullptr);
                   jni->GetMethodID(cls, "getBytes", "()[B");
               },
               "deleted local reference"},
        Misuse{"BeyondEnsuredCapacity",
               [](Env &env, JNIEnv *jni) {
                   env.enterNative();
                   // JNI grants a native method 16 local references without EnsureLocalCapacity,
                   // so the 17th array is the one too many.
                   for (int i = 0; i < 17; ++i) {
                       jni->NewByteArray(1);
                   }
               },
               "beyond the capacity ensured"},
        Misuse{"UnexpectedMethod",
               [](Env &env, JNIEnv *jni) {
                   jclass cls = jni->GetObjectClass(env.newString("s"));
                   // java.lang.String does have this method; the row expects the environment to
                   // refuse it all the same.
                   jni->GetMethodID(cls, "length", "()I");
               },
               "unexpected method"}),
    [](const ::testing::TestParamInfo<Misuse> &info) { return std::string(info.param.name); });

// The counterpart of the rows above: legitimate use, some of it right at a limit, must record
// nothing.
TEST(Discipline, CorrectUseIsQuiet) {
    Env env;
    JNIEnv *jni = env.jni();
    jstring string = env.newString("bytes");
    env.enterNative();
    // The peak below is exactly 20: 18 arrays, the class and the byte array. The string is an
    // argument and is not counted.
    ASSERT_EQ(jni->EnsureLocalCapacity(20), 0);
    std::vector<jbyteArray> arrays;
    for (int i = 0; i < 18; ++i) {
        arrays.push_back(jni->NewByteArray(1));  // within the ensured capacity
    }
    jclass cls = jni->GetObjectClass(string);
    jmethodID getBytes = jni->GetMethodID(cls, "getBytes", "()[B");
    jbyteArray bytes = static_cast<jbyteArray>(jni->CallObjectMethod(string, getBytes));
    jbyte copy[5];
    jni->GetByteArrayRegion(bytes, 0, 5, copy);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(copy), 5), "bytes");
    jni->DeleteLocalRef(bytes);
    for (jbyteArray array : arrays) {
        jni->DeleteLocalRef(array);
    }
    // An exception taken off, its class asked, and put back.
    env.armIndex(0);
    jni->NewByteArray(1);
    jthrowable thrown = jni->ExceptionOccurred();
    // Clearing must come before FindClass, which may not be called with an exception pending. The
    // local reference in thrown keeps the exception available for the Throw below.
    jni->ExceptionClear();
    jclass error = jni->FindClass("java/lang/Error");
    EXPECT_TRUE(jni->IsInstanceOf(thrown, error));
    jni->DeleteLocalRef(error);
    EXPECT_EQ(jni->Throw(thrown), 0);
    // DeleteLocalRef is among the few functions JNI allows while an exception is pending, as is
    // ExceptionDescribe below.
    jni->DeleteLocalRef(thrown);
    EXPECT_EQ(env.pendingExceptionClass(), "java.lang.OutOfMemoryError");
    jni->ExceptionDescribe();
    env.leaveNative(nullptr);  // the class reference may stay
    EXPECT_TRUE(env.violations().empty()) << env.violations().front();
}

// A string's characters: those it was made of where the charset replaced
// some, else its bytes one for one (the fake's charset of plain bytes).
TEST(Strings, CharactersAreThoseTheStringWasMadeOf) {
    Env env;
    JNIEnv *jni = env.jni();
    // Each of the two characters the charset lacks becomes one question mark, so characters and
    // bytes both number 5 and only their content tells them apart.
    jstring encoded = env.newStringEncoded(u"caf\u00e9\u4e2d", "caf??");
    // Here the question mark is a genuine character, and byte 0xE9 must widen to U+00E9 without
    // sign extension.
    jstring plain = env.newString("a?\xe9");
    jchar chars[5] = {};
    ASSERT_EQ(jni->GetStringLength(encoded), 5);
    jni->GetStringRegion(encoded, 0, 5, chars);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(chars), 5), u"caf\u00e9\u4e2d");
    EXPECT_EQ(env.bytesOf(encoded), "caf??");
    ASSERT_EQ(jni->GetStringLength(plain), 3);
    // Start 1 plus length 2 ends exactly at the string's length, which is still inside.
    jni->GetStringRegion(plain, 1, 2, chars);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(chars), 2), u"?\u00e9");
    EXPECT_TRUE(env.violations().empty()) << env.violations().front();
}

// The child's standard error goes to a file in memory: GoogleTest's own death
// tests keep it in a file in /tmp.
TEST(DisciplineDeathTest, AFunctionTheEnvironmentLacksAborts) {
    int output = memfd_create("nativeutils-abort", MFD_CLOEXEC);
    ASSERT_GE(output, 0) << strerror(errno);
    // Output still buffered at the fork would exist in both processes and could be written twice.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0) << strerror(errno);
    if (child == 0) {
        dup2(output, 2);
        Env env;
        env.jni()->GetVersion();
        // Reached only if GetVersion returns. The parent then sees a normal exit instead of
        // SIGABRT, and the child does not go on to run the remaining tests.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child) << strerror(errno);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
    std::string printed;
    char buffer[4096];
    ssize_t length;
    // The child's descriptor shares its file offset with this one, so after the child's writes a
    // plain read would start at the end. pread takes its own offset, the number of bytes collected
    // so far.
    while ((length = pread(output, buffer, sizeof buffer, off_t(printed.size()))) > 0) {
        printed.append(buffer, size_t(length));
    }
    close(output);
    // Slots 0 to 3 of the JNI function table are reserved, which makes GetVersion slot 4.
    EXPECT_NE(printed.find("slot 4 of JNINativeInterface_"), std::string::npos) << printed;
}

}  // namespace
