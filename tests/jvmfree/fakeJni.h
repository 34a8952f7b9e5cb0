// A JNIEnv without a virtual machine: plain C++ objects behind a real
// JNINativeInterface_ table that provides exactly the functions the library
// calls. It checks JNI discipline on every call and can make any of them
// fail as a virtual machine would. Strings are byte vectors in a default
// charset of plain bytes: getBytes and new String(byte[]) copy bytes as
// they are.
#ifndef NATIVEUTILS_FAKE_JNI_H
#define NATIVEUTILS_FAKE_JNI_H

#include <jni.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace fakejni {

enum class Fn {
    EnsureLocalCapacity,
    GetObjectClass,
    GetMethodID,
    CallObjectMethod,
    ExceptionOccurred,
    ExceptionDescribe,
    ExceptionCheck,
    ExceptionClear,
    DeleteLocalRef,
    GetArrayLength,
    GetByteArrayRegion,
    NewByteArray,
    FindClass,
    NewGlobalRef,
    SetByteArrayRegion,
    NewObject,
    IsInstanceOf,
    Throw,
};
const char *fnName(Fn fn);

// How an armed call goes wrong. Fail: the answer a virtual machine gives
// when it cannot do the work (null or a negative count, with the error it
// raises pending; NewGlobalRef raises none). Throw: the Java code the call
// runs (getBytes, the String constructor) throws.
// Realistic: whichever of these the called function can really give for
// the arguments the library passes (realisticFault); a function that cannot
// fail then just works. RealisticError: the same, except that the Java code
// fails with an Error of the virtual machine (out of memory, as Fail).
// Throwables whose class is an Error: java/lang/Error, OutOfMemoryError,
// NoClassDefFoundError, NoSuchMethodError.
enum class Fault { None, Fail, Throw, Realistic, RealisticError };

// The fault a virtual machine can really produce for the arguments the
// library passes; None for functions that cannot fail for valid arguments.
// vmError: Java code that the call runs fails with an Error (Fail) rather
// than an exception of its own (Throw).
Fault realisticFault(Fn fn, bool vmError = false);

// Whether a throwable of the named class is a java.lang.Error here.
bool isErrorClass(const std::string &name);

class Env {
public:
    Env();
    ~Env();
    Env(const Env &) = delete;
    Env &operator=(const Env &) = delete;

    JNIEnv *jni();

    // Arguments as the virtual machine would pass them: local references
    // of the current native frame.
    jstring newString(const std::string &bytes);
    jclass nativeUtilsClass();
    // The bytes of a live string reference (a violation if it is not one).
    std::string bytesOf(jobject string);

    // Brackets one native method call. leaveNative records a violation for
    // each local reference made inside the call that is still live, other
    // than the result and the class references from GetObjectClass, then
    // drops the frame's references as the virtual machine does on return.
    void enterNative();
    void leaveNative(jobject result);

    // Makes the index-th JNI call from now on (counting every call) go
    // wrong with the given fault, and disarms any other.
    void armFault(size_t index, Fault fault);
    // One more fault, its index counted from the same call as armFault's.
    void addFault(size_t index, Fault fault);
    void disarm();
    // Whether an armed fault struck, and at which function the first did.
    bool faultStruck(Fn *at) const;
    // The functions at which armed faults struck, in order.
    const std::vector<Fn> &struckAt() const;
    // Every JNI call since construction or the last clearTrace.
    const std::vector<Fn> &trace() const;
    void clearTrace();
    int calls(Fn fn) const;
    // Pauses every FindClass until this many threads are inside one (or
    // a second has passed): makes racing threads all see empty caches.
    static void setFindClassRendezvous(int threads);

    bool exceptionPending() const;
    std::string pendingExceptionClass() const;
    void clearException();
    int describedExceptions() const;

    // Live local references, and the most that were live at once in the
    // current frame.
    int liveLocals() const;
    int peakFrameLocals() const;

    const std::vector<std::string> &violations() const;
    // Turns every later violation, in any Env, into abort(): for callers
    // that cannot look at violations().
    static void abortOnViolation(bool on);

    // Global references made by NewGlobalRef in this process, live ones.
    static int globalRefsMade();

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace fakejni

#endif
