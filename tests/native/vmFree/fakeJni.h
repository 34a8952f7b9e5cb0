// A JNIEnv without a virtual machine: plain C++ objects behind a real
// JNINativeInterface_ table that provides exactly the functions the library
// calls. It checks JNI discipline on every call and can make any of them
// fail as a virtual machine would. Strings are byte vectors in a default
// charset of plain bytes: getBytes and new String(byte[]) copy bytes as
// they are.
#ifndef NATIVEUTILS_FAKE_JNI_H
#define NATIVEUTILS_FAKE_JNI_H

#include "faults.h"

#include <jni.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace fakejni {

using faults::Fn;

// Whether a throwable of the named class is a java.lang.Error here:
// java.lang.Error, OutOfMemoryError, NoClassDefFoundError, NoSuchMethodError.
bool isErrorClass(const std::string &name);

class Env {
public:
    Env();
    ~Env();
    Env(const Env &) = delete;
    Env &operator=(const Env &) = delete;

    JNIEnv *jni();

    // Arguments as the virtual machine would pass them: local references
    // of the current native frame (or of none), not counted against its
    // capacity and never a leak.
    jstring newString(const std::string &bytes);
    // A string whose characters are not its bytes one for one: what a
    // charset made of characters it cannot carry (getBytes gives `bytes`).
    jstring newStringEncoded(const std::u16string &chars, const std::string &bytes);
    jclass nativeUtilsClass();
    // The bytes of a live string reference (a violation if it is not one).
    std::string bytesOf(jobject string);

    // Brackets one native method call (calls may nest). leaveNative records
    // a violation for each local reference made inside the call that is
    // still live, other than the result, the arguments and the class
    // references from GetObjectClass, then drops the frame's references as
    // the virtual machine does on return; the result passes to the caller.
    void enterNative();
    void leaveNative(jobject result);

    // Makes a call from now on go wrong as the fault model says: the first
    // of a named kind, or the index-th call (counting every call).
    void arm(const faults::Arming &arming);
    void armIndex(size_t index);
    // One more, counted from the same call as arm's.
    void add(const faults::Arming &arming);
    // Lets every later call work; what struck stays readable.
    void disarm();
    const faults::Trigger &trigger() const;
    // Every JNI call since construction or the last clearTrace.
    const std::vector<faults::Call> &calls() const;
    std::vector<Fn> trace() const;
    void clearTrace();
    int calls(Fn fn) const;
    // Pauses every FindClass until this many threads are inside one (or
    // a second has passed): makes racing threads all see empty caches.
    static void setFindClassRendezvous(int threads);

    bool exceptionPending() const;
    std::string pendingExceptionClass() const;
    void clearException();
    int describedExceptions() const;
    // The class of each exception described, one to a line.
    const std::string &described() const;

    // The most local references live at once in the current frame.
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
