/*
 * Runs GoogleTest tests of native code inside a real Java VM, counting chosen JNI calls and making
 * one of them fail on demand. The VM is created when first asked for, and its JNI table is then
 * copied and some entries replaced. Each JniTest installs the altered table in SetUp and puts the
 * VM's own back in TearDown. In between, arm or record starts the counting, and the replaced
 * entries consult shared file-level state before passing calls to the original table. Helpers here
 * use that original table directly, so their own calls are neither counted nor failed.
 */
#include "harness.h"

#include <jvmti.h>

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace harness {
namespace {

JavaVM *vm = nullptr;
JNIEnv *testEnv = nullptr;
std::vector<std::string> extraOptions;  // from --jvm-option=... arguments
jclass nativeUtils = nullptr;

std::mutex outputLock;
std::string output;

// Everything HotSpot prints (-Xcheck:jni warnings included) comes here; it
// is kept for the checks and passed on to the stream it was meant for.
jint JNICALL vmPrintf(FILE *stream, const char *format, va_list args) {
    // The kept copy of one message is cut at 4095 characters, while the stream receives it whole.
    char text[4096];
    va_list copy;
    // Formatting uses up a va_list, and args is needed again for the stream below.
    va_copy(copy, args);
    int length = vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    {
        std::lock_guard<std::mutex> guard(outputLock);
        output.append(text);
    }
    return vfprintf(stream, format, args) < 0 ? -1 : length;
}

// --- interception ----------------------------------------------------------

jniNativeInterface *original = nullptr;  // the VM's table as it was
// A full copy of the VM's table with some entries replaced. It is filled once, after the VM
// exists, and then installed anew for each test.
jniNativeInterface intercepting;
bool installed = false;

jmethodID getBytesId = nullptr;
jmethodID getBytesByNameId = nullptr;
jstring unknownCharset = nullptr;  // global
jclass outOfMemoryError = nullptr;
jclass noSuchMethodError = nullptr;
jclass noClassDefFoundError = nullptr;

bool recordingCalls = false;
Fault armed = Fault::None;
bool fired = false;
// Byte count given to arm; only the MallocAfterGetBytes fault reads it.
size_t expectedCopy = 0;
int toSkip = 0;
int skipped = 0;
Counts callCounts;

// The replaced table serves the whole VM, so calls from other threads arrive here as well. A
// JNIEnv belongs to one thread, so comparing it keeps counts and faults to the test's thread.
bool watched(JNIEnv *env) { return recordingCalls && env == testEnv; }

// Decides whether this call is the one to fail. A fault fires once and disarms itself, so retries
// and later calls go through. With toSkip at 2, the first two matching calls raise skipped to 1
// and then 2 and pass; the third returns true.
bool fire(JNIEnv *env, Fault fault) {
    if (!watched(env) || armed != fault) {
        return false;
    }
    if (skipped < toSkip) {
        ++skipped;
        return false;
    }
    armed = Fault::None;
    fired = true;
    return true;
}

jint JNICALL ensureLocalCapacity(JNIEnv *env, jint capacity) {
    if (watched(env)) {
        ++callCounts.ensureLocalCapacity;
    }
    if (fire(env, Fault::EnsureLocalCapacity)) {
        // A real failure leaves an exception pending along with the error code, so the injected
        // one does both.
        original->ThrowNew(env, outOfMemoryError, "local capacity (injected)");
        return JNI_ERR;
    }
    return original->EnsureLocalCapacity(env, capacity);
}

jclass JNICALL getObjectClass(JNIEnv *env, jobject object) {
    if (watched(env)) {
        ++callCounts.getObjectClass;
    }
    return original->GetObjectClass(env, object);
}

// Lookups are told apart by name and signature alone, not by class. Other lookups, such as
// getBytes with a charset argument, pass through uncounted.
jmethodID JNICALL getMethodID(JNIEnv *env, jclass type, const char *name, const char *signature) {
    if (strcmp(name, "getBytes") == 0 && strcmp(signature, "()[B") == 0) {
        if (watched(env)) {
            ++callCounts.getBytesLookups;
        }
        if (fire(env, Fault::GetBytesLookup)) {
            original->ThrowNew(env, noSuchMethodError, "getBytes (injected)");
            return nullptr;
        }
    } else if (strcmp(name, "<init>") == 0 && strcmp(signature, "([B)V") == 0) {
        if (watched(env)) {
            ++callCounts.constructorLookups;
        }
        if (fire(env, Fault::ConstructorLookup)) {
            original->ThrowNew(env, noSuchMethodError, "<init> (injected)");
            return nullptr;
        }
    }
    return original->GetMethodID(env, type, name, signature);
}

// Calls of other methods pass straight through. For getBytes, the call is counted first, then the
// faults are tried: two kinds throw instead of returning bytes, and one lets the call succeed and
// breaks the allocation after it.
jobject JNICALL callObjectMethodV(JNIEnv *env, jobject object, jmethodID method, va_list args) {
    if (method != getBytesId) {
        return original->CallObjectMethodV(env, object, method, args);
    }
    if (watched(env)) {
        // The count goes on past four, but only the first four receivers are kept. They are bare
        // references, meaningful only as long as the caller's references live.
        if (callCounts.getBytesCalls < 4) {
            callCounts.getBytesOn[callCounts.getBytesCalls] = object;
        }
        ++callCounts.getBytesCalls;
    }
    // ErrorClassLookup needs two steps: getBytes has to throw first, so that the caller goes on to
    // look up java/lang/Error. It is therefore compared without calling fire, which would disarm
    // it before findClass sees that lookup.
    if (fire(env, Fault::GetBytesThrows) || (watched(env) && armed == Fault::ErrorClassLookup)) {
        // The string's own getBytes, asked for a charset that does not
        // exist: a real throw from inside the VM.
        return original->CallObjectMethod(env, object, getBytesByNameId, unknownCharset);
    }
    if (fire(env, Fault::GetBytesThrowsError)) {
        original->ThrowNew(env, outOfMemoryError, "getBytes (injected)");
        return nullptr;
    }
    jobject bytes = original->CallObjectMethodV(env, object, method, args);
    if (fire(env, Fault::MallocAfterGetBytes)) {
        // Set only after getBytes has returned, so that allocations during the call itself are not
        // the ones hit. The size is one more than arm was given: for 5 expected bytes, the
        // allocation of 6 is to fail.
        mallocProbe::failNextOfSize(expectedCopy + 1);
    }
    return bytes;
}

// Shares the va_list version, so a call counts once whichever form is used.
jobject JNICALL callObjectMethod(JNIEnv *env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jobject result = callObjectMethodV(env, object, method, args);
    va_end(args);
    return result;
}

jbyteArray JNICALL newByteArray(JNIEnv *env, jsize length) {
    if (watched(env)) {
        ++callCounts.newByteArray;
    }
    if (fire(env, Fault::NewByteArray)) {
        original->ThrowNew(env, outOfMemoryError, "byte array (injected)");
        return nullptr;
    }
    return original->NewByteArray(env, length);
}

// Only lookups of java/lang/String are counted. The one for java/lang/Error can fail but leaves no
// count.
jclass JNICALL findClass(JNIEnv *env, const char *name) {
    if (strcmp(name, "java/lang/String") == 0) {
        if (watched(env)) {
            ++callCounts.findStringClass;
        }
        if (fire(env, Fault::FindStringClass)) {
            original->ThrowNew(env, noClassDefFoundError, "java/lang/String (injected)");
            return nullptr;
        }
    } else if (strcmp(name, "java/lang/Error") == 0 && fire(env, Fault::ErrorClassLookup)) {
        original->ThrowNew(env, outOfMemoryError, "java/lang/Error (injected)");
        return nullptr;
    }
    return original->FindClass(env, name);
}

jobject JNICALL newGlobalRef(JNIEnv *env, jobject object) {
    if (watched(env)) {
        ++callCounts.newGlobalRef;
    }
    if (fire(env, Fault::NewGlobalRef)) {
        return nullptr;  // HotSpot answers an exhausted handle table so
    }
    return original->NewGlobalRef(env, object);
}

jobject JNICALL newObjectV(JNIEnv *env, jclass type, jmethodID constructor, va_list args) {
    if (watched(env)) {
        ++callCounts.newObject;
    }
    if (fire(env, Fault::NewObject)) {
        original->ThrowNew(env, outOfMemoryError, "new object (injected)");
        return nullptr;
    }
    return original->NewObjectV(env, type, constructor, args);
}

jobject JNICALL newObject(JNIEnv *env, jclass type, jmethodID constructor, ...) {
    va_list args;
    va_start(args, constructor);
    jobject result = newObjectV(env, type, constructor, args);
    va_end(args);
    return result;
}

// Returns a global reference, because a local one would not stay usable across tests. A missing
// class ends the process, since no test could run without it.
jclass globalClass(JNIEnv *env, const char *name) {
    jclass local = env->FindClass(name);
    if (local == nullptr) {
        env->ExceptionDescribe();
        abort();
    }
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// Must run once, after the VM is created and before the first setTable. All lookups here go
// through the table still in place, so they never meet the replaced entries.
void prepareInterception(JNIEnv *env) {
    jvmtiEnv *jvmti = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK ||
        jvmti->GetJNIFunctionTable(&original) != JVMTI_ERROR_NONE) {
        fprintf(stderr, "cannot reach the JNI function table through JVMTI\n");
        abort();
    }
    jclass string = globalClass(env, "java/lang/String");
    getBytesId = env->GetMethodID(string, "getBytes", "()[B");
    getBytesByNameId = env->GetMethodID(string, "getBytes", "(Ljava/lang/String;)[B");
    jstring name = env->NewStringUTF("no-such-charset");
    unknownCharset = static_cast<jstring>(env->NewGlobalRef(name));
    env->DeleteLocalRef(name);
    outOfMemoryError = globalClass(env, "java/lang/OutOfMemoryError");
    noSuchMethodError = globalClass(env, "java/lang/NoSuchMethodError");
    noClassDefFoundError = globalClass(env, "java/lang/NoClassDefFoundError");
    nativeUtils = globalClass(env, "com/qel/yoz/common/core/utils/NativeUtils");

    // Copying everything first leaves the entries not replaced below pointing at the VM's own
    // functions.
    intercepting = *original;
    intercepting.EnsureLocalCapacity = ensureLocalCapacity;
    intercepting.GetObjectClass = getObjectClass;
    intercepting.GetMethodID = getMethodID;
    // Both forms are replaced because C code calls the variadic entry, while the C++ wrapper
    // env->CallObjectMethod goes through the V entry.
    intercepting.CallObjectMethod = callObjectMethod;
    intercepting.CallObjectMethodV = callObjectMethodV;
    intercepting.NewByteArray = newByteArray;
    intercepting.FindClass = findClass;
    intercepting.NewGlobalRef = newGlobalRef;
    intercepting.NewObject = newObject;
    intercepting.NewObjectV = newObjectV;
}

// JVMTI copies the given table and applies it to existing JNIEnv pointers too, so testEnv need not
// be fetched again.
void setTable(const jniNativeInterface *table) {
    jvmtiEnv *jvmti = nullptr;
    vm->GetEnv(reinterpret_cast<void **>(&jvmti), JVMTI_VERSION_1_2);
    if (jvmti->SetJNIFunctionTable(table) != JVMTI_ERROR_NONE) {
        fprintf(stderr, "SetJNIFunctionTable failed\n");
        abort();
    }
}

// Plain JNI for the tests' own work, past the interception.
const JNINativeInterface_ *plain(JNIEnv *env) { return original != nullptr ? original : env->functions; }

int jniTestsStarted = 0;

}  // namespace

const char *faultName(Fault fault) {
    switch (fault) {
        case Fault::None: return "None";
        case Fault::EnsureLocalCapacity: return "EnsureLocalCapacity";
        case Fault::GetBytesLookup: return "GetBytesLookup";
        case Fault::GetBytesThrows: return "GetBytesThrows";
        case Fault::GetBytesThrowsError: return "GetBytesThrowsError";
        case Fault::ErrorClassLookup: return "ErrorClassLookup";
        case Fault::MallocAfterGetBytes: return "MallocAfterGetBytes";
        case Fault::NewByteArray: return "NewByteArray";
        case Fault::FindStringClass: return "FindStringClass";
        case Fault::NewGlobalRef: return "NewGlobalRef";
        case Fault::ConstructorLookup: return "ConstructorLookup";
        case Fault::NewObject: return "NewObject";
    }
    return "?";
}

// Sets the fault and starts a fresh recording. For example, arm(Fault::NewByteArray, 0, 1) lets
// the first NewByteArray call succeed and fails the second.
void arm(Fault fault, size_t expectedBytes, int skip) {
    armed = fault;
    toSkip = skip;
    skipped = 0;
    fired = false;
    expectedCopy = expectedBytes;
    record();
}

// Clears the counts but leaves an armed fault as it is.
void record() {
    callCounts = Counts();
    recordingCalls = true;
}

const Counts &counts() { return callCounts; }

bool faultFired() { return fired; }

// Counts and the fired flag stay readable afterwards; only counting and injection end.
void stopRecording() {
    recordingCalls = false;
    armed = Fault::None;
}

// Creates the VM on the first call and returns the same JNIEnv from then on. That pointer is valid
// only on the thread that made the first call, so tests have to run there.
JNIEnv *env() {
    if (vm != nullptr) {
        return testEnv;
    }
    std::string classPath = std::string("-Djava.class.path=") + NATIVEUTILS_JAR;
    std::string library = std::string("-Dnativeutils.library.path=") + NATIVEUTILS_LIBRARY;
    std::vector<JavaVMOption> options = {
        {const_cast<char *>("-Xcheck:jni"), nullptr},
        {const_cast<char *>(classPath.c_str()), nullptr},
        {const_cast<char *>(library.c_str()), nullptr},
        {const_cast<char *>("-XX:-UsePerfData"), nullptr},
        {const_cast<char *>("-XX:+UseSerialGC"), nullptr},
        // Small enough for a test to fill.
        {const_cast<char *>("-Xmx64m"), nullptr},
        {const_cast<char *>("-XX:TieredStopAtLevel=1"), nullptr},
        {const_cast<char *>("vfprintf"), reinterpret_cast<void *>(vmPrintf)},
    };
    // The options hold bare pointers into these strings, which must stay unchanged until the VM
    // has been created.
    for (std::string &option : extraOptions) {
        options.push_back({option.data(), nullptr});
    }
    JavaVMInitArgs args;
    args.version = JNI_VERSION_10;
    args.nOptions = jint(options.size());
    args.options = options.data();
    // An unknown option makes creation fail, so a mistyped --jvm-option stops the run instead of
    // being ignored.
    args.ignoreUnrecognized = JNI_FALSE;
    void *created = nullptr;
    if (JNI_CreateJavaVM(&vm, &created, &args) != JNI_OK) {
        fprintf(stderr, "JNI_CreateJavaVM failed\n");
        abort();
    }
    testEnv = static_cast<JNIEnv *>(created);
    prepareInterception(testEnv);
    return testEnv;
}

// Returns a copy, as VM threads may append to the buffer at any time.
std::string vmOutput() {
    std::lock_guard<std::mutex> guard(outputLock);
    return output;
}

void clearVmOutput() {
    std::lock_guard<std::mutex> guard(outputLock);
    output.clear();
}

jclass nativeUtilsClass() { return nativeUtils; }

// The length is in UTF-16 units, so a character outside the basic plane counts as 2. The result is
// a local reference that the caller owns.
jstring javaString(JNIEnv *env, const std::u16string &text) {
    return plain(env)->NewString(env, reinterpret_cast<const jchar *>(text.data()), jsize(text.size()));
}

std::u16string utf16Of(JNIEnv *env, jstring string) {
    const JNINativeInterface_ *jni = plain(env);
    jsize length = jni->GetStringLength(env, string);
    std::u16string text(size_t(length), u'\0');
    jni->GetStringRegion(env, string, 0, length, reinterpret_cast<jchar *>(text.data()));
    return text;
}

// Clears the pending exception and returns its class name in dotted form, such as
// java.lang.OutOfMemoryError, or an empty string if there was none.
std::string takeException(JNIEnv *env) {
    const JNINativeInterface_ *jni = plain(env);
    jthrowable thrown = jni->ExceptionOccurred(env);
    if (thrown == nullptr) {
        return "";
    }
    // Has to come before the calls below, which JNI does not allow while an exception is pending.
    jni->ExceptionClear(env);
    jclass type = jni->GetObjectClass(env, thrown);
    jclass classClass = jni->GetObjectClass(env, type);
    jmethodID getName = jni->GetMethodID(env, classClass, "getName", "()Ljava/lang/String;");
    jstring name = static_cast<jstring>(jni->CallObjectMethod(env, type, getName));
    // The result is not needed, but -Xcheck:jni warns when a Java call is not followed by an
    // exception check, and TearDown fails a test on such a warning.
    jni->ExceptionCheck(env);
    const char *chars = jni->GetStringUTFChars(env, name, nullptr);
    std::string result(chars);
    jni->ReleaseStringUTFChars(env, name, chars);
    jni->DeleteLocalRef(env, name);
    jni->DeleteLocalRef(env, classClass);
    jni->DeleteLocalRef(env, type);
    jni->DeleteLocalRef(env, thrown);
    return result;
}

// Redirects descriptor 2 rather than the stdio stream, so output written straight to the
// descriptor is caught too. Flushing first sends earlier buffered text to the old target.
StderrCapture::StderrCapture() {
    fflush(stderr);
    char name[] = "/tmp/nativeutils-stderr-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) {
        return;
    }
    // The file has no name from here on, and its space is freed once the descriptors are closed.
    unlink(name);
    saved_ = dup(2);
    dup2(file_, 2);
}

StderrCapture::~StderrCapture() { finish(); }

// Ends the capture and returns the text. Later calls, including the one from the destructor,
// return the same text without touching the descriptors again.
std::string StderrCapture::finish() {
    if (done_ || file_ < 0) {
        return text_;
    }
    done_ = true;
    // Buffered text must reach the file before descriptor 2 is switched back.
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    // Descriptor 2 shared its offset with file_, which therefore stands at the end of what was
    // written.
    lseek(file_, 0, SEEK_SET);
    char buffer[4096];
    ssize_t length;
    while ((length = read(file_, buffer, sizeof buffer)) > 0) {
        text_.append(buffer, size_t(length));
    }
    close(file_);
    // Shown again, so that the test log keeps it.
    if (!text_.empty()) {
        fprintf(stderr, "%s", text_.c_str());
    }
    return text_;
}

LocalFrame::LocalFrame(JNIEnv *env, jint capacity) : env_(env) {
    if (plain(env)->PushLocalFrame(env, capacity) != 0) {
        ADD_FAILURE() << "PushLocalFrame failed";
    }
}

// Frees the local references made since the frame was pushed; null means that none is carried out
// to the outer frame.
LocalFrame::~LocalFrame() { plain(env_)->PopLocalFrame(env_, nullptr); }

void JniTest::SetUp() {
    ++jniTestsStarted;
    env_ = env();
    // Comes after env(), so that what the VM prints while starting is not held against the test.
    clearVmOutput();
    mallocProbe::reset();
    setTable(&intercepting);
    installed = true;
}

// Recording stops and the original table returns before the checks. Taking a leftover exception
// also clears it, so it fails this test without reaching the next one.
void JniTest::TearDown() {
    stopRecording();
    mallocProbe::reset();
    if (installed) {
        setTable(original);
        installed = false;
    }
    std::string left = takeException(env_);
    EXPECT_EQ(left, "") << "the test left an exception pending";
    std::string printed = vmOutput();
    EXPECT_EQ(printed.find("WARNING"), std::string::npos) << "the VM warned:\n" << printed;
}

// SetUp has already counted the current test, so the first one sees 1 and gets false. From the
// second on, native code may have kept lookups from an earlier test in this process.
bool JniTest::cachesMayBeWarm() const { return jniTestsStarted > 1; }

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp then replaces the X's in place, so
    // pattern becomes the real path.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/nativeutils-native-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
    }
    path_ = pattern;
}

// Entries are removed before the directory that holds them, since remove fails on a directory that
// is not empty. Symbolic links are removed themselves, not followed, so their targets stay.
TempDir::~TempDir() {
    nftw(
        path_.c_str(),
        [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Does not follow links, so a dangling symbolic link counts as existing.
bool exists(const std::string &path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

}  // namespace harness

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string prefix = "--jvm-option=";
    for (int i = 1; i < argc; ++i) {
        // True when the argument starts with the prefix: --jvm-option=-Xint adds -Xint. This has
        // to finish before the tests run, because the first env() call reads the list.
        if (std::string(argv[i]).rfind(prefix, 0) == 0) {
            harness::extraOptions.push_back(argv[i] + prefix.size());
        }
    }
    int result = RUN_ALL_TESTS();
    // Stays null if no test that ran asked for the VM.
    if (harness::vm != nullptr) {
        harness::vm->DestroyJavaVM();
    }
    return result;
}
