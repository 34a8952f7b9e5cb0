// Test bed for the native tests: one real JVM per process, its output
// captured, JNI functions intercepted through the VM's own function table,
// and a malloc probe on the test thread.
#ifndef NATIVEUTILS_TESTS_HARNESS_H
#define NATIVEUTILS_TESTS_HARNESS_H

#include <gtest/gtest.h>
#include <jni.h>

#include <stddef.h>

#include <string>

namespace harness {

// --- malloc probe ------------------------------------------------------------
// The test binary defines malloc and free, so the library's calls reach them.
// Everything is thread-local: only the thread that arms the probe is affected.
namespace mallocProbe {

// Starts recording the blocks this thread allocates and frees.
void startRecording();
void stopRecording();
// Blocks of exactly `size` bytes allocated while recording, and how many of
// them are still live.
int allocatedOfSize(size_t size);
int liveOfSize(size_t size);
// Size recorded for a block allocated while recording; 0 if unknown.
size_t sizeOf(const void *block);
// The next malloc of exactly `size` bytes on this thread returns null.
void failNextOfSize(size_t size);
bool failureConsumed();
void reset();

}  // namespace mallocProbe

// --- JNI interception -----------------------------------------------------------

enum class Fault {
    None,
    EnsureLocalCapacity,   // -1 and OutOfMemoryError
    GetBytesLookup,        // GetMethodID("getBytes"): null and NoSuchMethodError
    GetBytesThrows,        // "getBytes" itself throws UnsupportedEncodingException
    GetBytesThrowsError,   // "getBytes" raises an OutOfMemoryError, as with the heap full
    ErrorClassLookup,      // "getBytes" throws as GetBytesThrows, then FindClass("java/lang/Error")
                           // fails with an OutOfMemoryError; skips nothing
    MallocAfterGetBytes,   // the copy's malloc (n + 1 bytes) fails
    NewByteArray,          // null and OutOfMemoryError
    FindStringClass,       // FindClass("java/lang/String"): null and NoClassDefFoundError
    NewGlobalRef,          // null, nothing pending (as HotSpot answers)
    ConstructorLookup,     // GetMethodID("<init>"): null and NoSuchMethodError
    NewObject,             // null and OutOfMemoryError
};

const char *faultName(Fault fault);

// Calls made through the intercepted functions on the test thread while
// recording.
struct Counts {
    int ensureLocalCapacity = 0;
    int getObjectClass = 0;
    int getBytesLookups = 0;     // GetMethodID(..., "getBytes", "()[B")
    int getBytesCalls = 0;       // CallObjectMethod with the "getBytes" ID
    jobject getBytesOn[4] = {};  // the strings of the first four, in order
    int newByteArray = 0;
    int findStringClass = 0;     // FindClass("java/lang/String")
    int newGlobalRef = 0;
    int constructorLookups = 0;  // GetMethodID(..., "<init>", "([B)V")
    int newObject = 0;
    int total() const {
        return ensureLocalCapacity + getObjectClass + getBytesLookups + getBytesCalls + newByteArray +
               findStringClass + newGlobalRef + constructorLookups + newObject;
    }
};

// Arms `fault` for one matching call on the test thread, the first one after
// `skip` others, and starts counting from zero. `expectedBytes`: the length
// of the copy whose malloc MallocAfterGetBytes fails.
void arm(Fault fault, size_t expectedBytes = 0, int skip = 0);
void record();
const Counts &counts();
bool faultFired();
void stopRecording();

// --- the VM ---------------------------------------------------------------------

JNIEnv *env();
// Everything the VM printed through its output hook since the last clear.
std::string vmOutput();
void clearVmOutput();
// The class whose native methods the library implements.
jclass nativeUtilsClass();

// A Java string from UTF-16 code units (U+0000 allowed).
jstring javaString(JNIEnv *env, const std::u16string &text);
std::u16string utf16Of(JNIEnv *env, jstring string);
// The pending exception's class name, cleared; "" when none is pending.
std::string takeException(JNIEnv *env);

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string finish();

private:
    int saved_ = -1;
    int file_ = -1;
    bool done_ = false;
    std::string text_;
};

// A local frame around a direct call, as a native method would have.
class LocalFrame {
public:
    explicit LocalFrame(JNIEnv *env, jint capacity = 16);
    ~LocalFrame();

private:
    JNIEnv *env_;
};

// Base for tests that use the VM: installs the intercepting function table,
// restores it afterwards, and fails on any -Xcheck:jni warning.
class JniTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The caches live as long as the library: a test about their first fill
    // needs a process of its own (ctest runs each test alone).
    bool cachesMayBeWarm() const;
    JNIEnv *env_ = nullptr;
};

// A private temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool exists(const std::string &path);

}  // namespace harness

#endif
