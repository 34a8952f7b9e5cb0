#include "realVm.h"

#include "allocRecord.h"
#include "embeddedVm.h"
#include "jniFunctions.h"

#include <gtest/gtest.h>
#include <jvmti.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace realvm {
namespace {

using faults::Fn;
using faults::How;
using faults::Kind;

std::vector<std::string> extraOptions;
JNIEnv *testEnv = nullptr;
jclass nativeUtils = nullptr;

// --- interception --------------------------------------------------------------

jniNativeInterface *original = nullptr;  // the VM's table as it was
jniNativeInterface intercepting;
bool installed = false;

jmethodID getBytesId = nullptr;
jmethodID getBytesByNameId = nullptr;
jstring unknownCharset = nullptr;  // global

bool recording = false;
std::vector<faults::Call> recorded;
faults::Trigger armedTrigger;
std::unique_ptr<StderrCapture> capture;
std::string capturedText;

// Each intercepting function pauses the allocation record: what the VM
// allocates inside a JNI call is not the library's.
//
// Counts the call and decides whether it fails: only on the test thread,
// while recording. A refusal raises what the VM would.
const Kind *seen(JNIEnv *env, Fn fn, const char *lookup = nullptr, const void *receiver = nullptr) {
    if (!recording || env != testEnv) {
        return nullptr;
    }
    recorded.push_back({fn, lookup != nullptr ? lookup : "", receiver});
    const Kind *kind = armedTrigger.strike(fn, lookup);
    if (kind != nullptr && kind->how == How::Refuse && kind->raises[0] != '\0') {
        std::string name = kind->raises;
        for (char &c : name) {
            c = c == '.' ? '/' : c;
        }
        jclass type = original->FindClass(env, name.c_str());
        original->ThrowNew(env, type, "injected");
        original->DeleteLocalRef(env, type);
    }
    return kind;
}

// getBytes as the fault model fails it; any other method called passes.
jobject callGetBytes(JNIEnv *env, jobject object, jmethodID method, va_list args) {
    if (method != getBytesId) {
        return original->CallObjectMethodV(env, object, method, args);
    }
    const Kind *kind = seen(env, Fn::CallObjectMethod, nullptr, object);
    if (kind != nullptr && kind->how == How::Refuse) {
        return nullptr;  // what the VM raised is pending, as with the heap full
    }
    if (kind != nullptr && kind->how == How::Throw) {
        // The string's own getBytes, asked for a charset that does not
        // exist: a real throw from inside the VM.
        return original->CallObjectMethod(env, object, getBytesByNameId, unknownCharset);
    }
    jobject bytes = original->CallObjectMethodV(env, object, method, args);
    // The array's length sizes the copy; asking for it needs the exception
    // check first (no exception can be pending here: the array was made).
    if (kind != nullptr && kind->how == How::RefuseCopy && bytes != nullptr && !original->ExceptionCheck(env)) {
        allocRecord::failNextOfSize(size_t(original->GetArrayLength(env, static_cast<jarray>(bytes))) + 1);
    }
    return bytes;
}

// What a call looks up, for the fault model: the first name it is given
// (GetMethodID's method, FindClass's class); nullptr for the others.
inline const char *lookupOf() { return nullptr; }
template <typename First, typename... Rest>
const char *lookupOf(First first, Rest... rest) {
    if constexpr (std::is_same_v<First, const char *>) {
        return first;
    } else {
        return lookupOf(rest...);
    }
}

// The interception of one slot of the VM's table: the call is seen, and
// refused as the VM refuses it (a null answer, or JNI_ERR, with what seen()
// raised pending) when the fault model fails it; else it goes on to the
// VM's own function.
template <typename Slot, Slot JNINativeInterface_::*slot, Fn fn>
struct Intercept;
template <typename R, typename... A, R(JNICALL *JNINativeInterface_::*slot)(JNIEnv *, A...), Fn fn>
struct Intercept<R(JNICALL *)(JNIEnv *, A...), slot, fn> {
    static R JNICALL call(JNIEnv *env, A... args) {
        allocRecord::Paused vmAtWork;
        if constexpr (fn == Fn::CallObjectMethod) {
            return callGetBytes(env, args...);
        } else {
            const Kind *kind = seen(env, fn, lookupOf(args...));
            if constexpr (std::is_pointer_v<R>) {
                if (kind != nullptr) {
                    return nullptr;
                }
            } else if constexpr (std::is_same_v<R, jint>) {
                if (kind != nullptr) {
                    return JNI_ERR;
                }
            }
            return (original->*slot)(env, args...);
        }
    }
};

// One interception for each function of jniFunctions.h, under the name its
// table installs.
#define REALVM_INTERCEPT(Slot, name) \
    constexpr auto name = &Intercept<decltype(JNINativeInterface_::Slot), &JNINativeInterface_::Slot, Fn::Slot>::call;
#define REALVM_INTERCEPT_VARIADIC(Name, name, Result, Target)                                                \
    constexpr auto name##V =                                                                                 \
        &Intercept<decltype(JNINativeInterface_::Name##V), &JNINativeInterface_::Name##V, Fn::Name>::call;
NATIVEUTILS_JNI_FUNCTIONS(REALVM_INTERCEPT, REALVM_INTERCEPT_VARIADIC)
#undef REALVM_INTERCEPT
#undef REALVM_INTERCEPT_VARIADIC

NATIVEUTILS_JNI_FORWARDERS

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

jvmtiEnv *jvmti() {
    jvmtiEnv *found = nullptr;
    if (embeddedVm::vm()->GetEnv(reinterpret_cast<void **>(&found), JVMTI_VERSION_1_2) != JNI_OK) {
        fprintf(stderr, "no JVMTI environment\n");
        abort();
    }
    return found;
}

void prepareInterception(JNIEnv *env) {
    if (jvmti()->GetJNIFunctionTable(&original) != JVMTI_ERROR_NONE) {
        fprintf(stderr, "cannot reach the JNI function table through JVMTI\n");
        abort();
    }
    jclass string = globalClass(env, "java/lang/String");
    getBytesId = env->GetMethodID(string, "getBytes", "()[B");
    getBytesByNameId = env->GetMethodID(string, "getBytes", "(Ljava/lang/String;)[B");
    jstring name = env->NewStringUTF("no-such-charset");
    unknownCharset = static_cast<jstring>(env->NewGlobalRef(name));
    env->DeleteLocalRef(name);
    nativeUtils = globalClass(env, "com/qel/yoz/common/core/utils/NativeUtils");

    intercepting = *original;
    NATIVEUTILS_JNI_INSTALL(&intercepting);
}

void setTable(const jniNativeInterface *table) {
    if (jvmti()->SetJNIFunctionTable(table) != JVMTI_ERROR_NONE) {
        fprintf(stderr, "SetJNIFunctionTable failed\n");
        abort();
    }
}

JNIEnv *startVm() {
    if (testEnv == nullptr) {
        embeddedVm::Options options;
        options.classPath = NATIVEUTILS_JAR;
        options.libraryPath = NATIVEUTILS_LIBRARY;
        // A heap small enough for a test to fill.
        options.extra = {"-XX:-UsePerfData", "-XX:+UseSerialGC", "-Xmx64m", "-XX:TieredStopAtLevel=1"};
        options.extra.insert(options.extra.end(), extraOptions.begin(), extraOptions.end());
        testEnv = embeddedVm::start(options);
        prepareInterception(testEnv);
    }
    return testEnv;
}

// Plain JNI for the tests' own work, past the interception.
const JNINativeInterface_ *plain(JNIEnv *env) { return original != nullptr ? original : env->functions; }

int jniTestsStarted = 0;

void finishCapture() {
    if (capture != nullptr) {
        capturedText += capture->finish();
        capture.reset();
    }
}

void startCapture() {
    finishCapture();
    capturedText.clear();
    capture.reset(new StderrCapture);
}

}  // namespace

void addVmOption(const std::string &option) { extraOptions.push_back(option); }

void RealVm::setUp() {
    ++jniTestsStarted;
    env_ = startVm();
    embeddedVm::clearOutput();
    allocRecord::reset();
    setTable(&intercepting);
    installed = true;
    // The frame the test's own references live in, as a native method's would.
    enterNative(512);
}

void RealVm::tearDown() {
    stopRecording();
    finishCapture();
    allocRecord::reset();
    if (installed) {
        setTable(original);
        installed = false;
    }
    while (!frames_.empty()) {
        leaveNative(nullptr);
    }
}

jclass RealVm::nativeUtilsClass() { return nativeUtils; }

jstring RealVm::utf16String(const std::u16string &text) {
    return plain(env_)->NewString(env_, reinterpret_cast<const jchar *>(text.data()), jsize(text.size()));
}

jstring RealVm::string(const std::string &bytes) {
    jbyteArray array = plain(env_)->NewByteArray(env_, jsize(bytes.size()));
    plain(env_)->SetByteArrayRegion(env_, array, 0, jsize(bytes.size()), reinterpret_cast<const jbyte *>(bytes.data()));
    jclass type = plain(env_)->FindClass(env_, "java/lang/String");
    jmethodID fromUtf8 = plain(env_)->GetMethodID(env_, type, "<init>", "([BLjava/lang/String;)V");
    jstring charset = plain(env_)->NewStringUTF(env_, "UTF-8");
    jobject made = plain(env_)->NewObject(env_, type, fromUtf8, array, charset);
    if (plain(env_)->ExceptionCheck(env_)) {
        ADD_FAILURE() << "cannot make a string: " << takeException();
    }
    plain(env_)->DeleteLocalRef(env_, charset);
    plain(env_)->DeleteLocalRef(env_, type);
    plain(env_)->DeleteLocalRef(env_, array);
    return static_cast<jstring>(made);
}

namespace {

// A string's UTF-8 bytes, read through `env`; "" where reading it threw,
// the exception left pending.
std::string utf8BytesOf(JNIEnv *env, jobject string, bool *threw) {
    jclass type = plain(env)->GetObjectClass(env, string);
    jmethodID toUtf8 = plain(env)->GetMethodID(env, type, "getBytes", "(Ljava/lang/String;)[B");
    jstring charset = plain(env)->NewStringUTF(env, "UTF-8");
    jbyteArray array = static_cast<jbyteArray>(plain(env)->CallObjectMethod(env, string, toUtf8, charset));
    *threw = plain(env)->ExceptionCheck(env);
    if (*threw) {
        return "";
    }
    std::string bytes(size_t(plain(env)->GetArrayLength(env, array)), '\0');
    plain(env)->GetByteArrayRegion(env, array, 0, jsize(bytes.size()), reinterpret_cast<jbyte *>(&bytes[0]));
    plain(env)->DeleteLocalRef(env, array);
    plain(env)->DeleteLocalRef(env, charset);
    plain(env)->DeleteLocalRef(env, type);
    return bytes;
}

}  // namespace

std::string RealVm::bytesOf(jobject string) {
    bool threw = false;
    std::string bytes = utf8BytesOf(env_, string, &threw);
    if (threw) {
        ADD_FAILURE() << "cannot read a string: " << takeException();
    }
    return bytes;
}

std::string RealVm::callOnThisThread(const std::function<jobject(JNIEnv *)> &call) {
    JavaVM *vm = nullptr;
    jsize count = 0;
    JNIEnv *env = nullptr;
    if (JNI_GetCreatedJavaVMs(&vm, 1, &count) != JNI_OK || count != 1 ||
        vm->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK) {
        return "(cannot attach)";
    }
    plain(env)->PushLocalFrame(env, 16);
    jobject answer = call(env);
    bool threw = false;
    std::string bytes = answer == nullptr ? "(null)" : utf8BytesOf(env, answer, &threw);
    if (threw) {
        plain(env)->ExceptionClear(env);
        bytes = "(unreadable)";
    }
    plain(env)->PopLocalFrame(env, nullptr);
    vm->DetachCurrentThread();
    return bytes;
}

void RealVm::enterNative(int capacity) {
    if (plain(env_)->PushLocalFrame(env_, capacity) != 0) {
        ADD_FAILURE() << "PushLocalFrame failed";
    }
    frames_.push_back(capacity);
}

jobject RealVm::leaveNative(jobject result) {
    if (frames_.empty()) {
        return result;
    }
    frames_.pop_back();
    return plain(env_)->PopLocalFrame(env_, result);
}

void RealVm::record() {
    recorded.clear();
    armedTrigger.disarm();
    armedTrigger.arm(faults::Arming());
    recording = true;
    startCapture();
}

void RealVm::arm(const faults::Arming &arming) {
    record();
    armedTrigger.arm(arming);
}

void RealVm::stopRecording() {
    recording = false;
    armedTrigger.disarm();
}

const std::vector<faults::Call> &RealVm::calls() const { return recorded; }

const faults::Trigger &RealVm::trigger() const { return armedTrigger; }

std::string RealVm::takeException() {
    const JNINativeInterface_ *jni = plain(env_);
    jthrowable thrown = jni->ExceptionOccurred(env_);
    if (thrown == nullptr) {
        return "";
    }
    jni->ExceptionClear(env_);
    jclass type = jni->GetObjectClass(env_, thrown);
    jclass classClass = jni->GetObjectClass(env_, type);
    jmethodID getName = jni->GetMethodID(env_, classClass, "getName", "()Ljava/lang/String;");
    jstring name = static_cast<jstring>(jni->CallObjectMethod(env_, type, getName));
    jni->ExceptionCheck(env_);
    const char *chars = jni->GetStringUTFChars(env_, name, nullptr);
    std::string result(chars);
    jni->ReleaseStringUTFChars(env_, name, chars);
    jni->DeleteLocalRef(env_, name);
    jni->DeleteLocalRef(env_, classClass);
    jni->DeleteLocalRef(env_, type);
    jni->DeleteLocalRef(env_, thrown);
    return result;
}

std::string RealVm::described() {
    finishCapture();
    return capturedText;
}

std::vector<std::string> RealVm::problems() {
    std::vector<std::string> found;
    std::string printed = embeddedVm::output();
    if (printed.find("WARNING") != std::string::npos) {
        found.push_back("the VM warned:\n" + printed);
    }
    return found;
}

bool RealVm::cachesMayBeWarm() const { return jniTestsStarted > 1; }

StderrCapture::StderrCapture() {
    fflush(stderr);
    // A file in memory: nothing is written to any folder.
    file_ = memfd_create("nativeutils-stderr", MFD_CLOEXEC);
    if (file_ < 0) {
        return;
    }
    saved_ = dup(2);
    dup2(file_, 2);
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
    if (done_ || file_ < 0) {
        return text_;
    }
    done_ = true;
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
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

}  // namespace realvm

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string prefix = "--jvm-option=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0) {
            realvm::addVmOption(argv[i] + prefix.size());
        }
    }
    int result = RUN_ALL_TESTS();
    embeddedVm::destroy();
    return result;
}
