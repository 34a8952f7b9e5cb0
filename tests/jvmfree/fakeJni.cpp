/*
 * Lets JNI-calling code run without a virtual machine: an Env fills a JNINativeInterface_ table,
 * and the functions in it act on plain C++ objects held in Env::State. A call through the table
 * finds its State from the JNIEnv pointer and passes through enter(), which traces it, checks the
 * thread and the pending exception, and picks the armed fault. It then resolves its handles with
 * deref or derefKind and answers with a new reference or a pending throwable. Objects, local
 * references, trace and faults belong to one Env; class objects, global references and switches
 * are shared by the process. enterNative must precede a native call and leaveNative follow it,
 * because the capacity and leak checks rest on the frame number set between them.
 */
#include "fakeJni.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

namespace fakejni {

namespace {

// Several references may share one Object, so deleting a reference leaves the object alone. Class
// objects are told apart by address, not by name.
struct Object {
    enum Kind { String, ByteArray, Class, Throwable } kind;
    std::string bytes;  // a string's bytes, an array's elements, a class's or throwable's class name
};

// A handle given out as a jobject is the address of a Ref, not of its Object, so two references to
// one object can be deleted separately.
struct Ref {
    bool global;
    bool live;
    Object *object;
    Fn madeBy;
    unsigned frame;  // 0: made outside any native call
};

// The addresses of the two constants below serve as the jmethodID values, so a method ID is
// checked by comparing pointers.
struct Method {
    const char *name;
    const char *signature;
};
const Method getBytesMethod{"getBytes", "()[B"};
const Method stringConstructor{"<init>", "([B)V"};

// JNI grants a native method this many local references without a call to EnsureLocalCapacity.
constexpr int kDefaultLocalCapacity = 16;

// Process-wide: the classes, the global references, the switches.
struct Globals {
    // Guards refs alone. The counters and switches are atomics, and the class objects are not
    // changed after construction, so they are read without it.
    std::mutex mutex;
    std::unordered_set<const void *> refs;
    std::atomic<int> made{0};
    Object stringClass{Object::Class, "java/lang/String"};
    Object byteArrayClass{Object::Class, "[B"};
    Object objectClass{Object::Class, "java/lang/Object"};
    Object nativeUtilsClass{Object::Class, "com/qel/yoz/common/core/utils/NativeUtils"};
    Object errorClass{Object::Class, "java/lang/Error"};
    std::atomic<bool> abortOnViolation{false};
    std::atomic<int> rendezvousThreads{0};
    std::atomic<int> rendezvousArrived{0};
};

// The language initialises the static once even when several threads arrive together.
Globals &globals() {
    static Globals *instance = new Globals;  // lives as long as the global references in it
    return *instance;
}

// enter() records a violation for a call outside this list made with an exception pending, but the
// call is still carried out.
bool allowedWhilePending(Fn fn) {
    switch (fn) {
    case Fn::ExceptionOccurred:
    case Fn::ExceptionDescribe:
    case Fn::ExceptionCheck:
    case Fn::ExceptionClear:
    case Fn::DeleteLocalRef:
        return true;
    default:
        return false;
    }
}

}  // namespace

struct Env::State {
    JNIEnv_ jni;  // first: a JNIEnv* is a State*
    // Each Env has its own table and jni.functions points into it, so a State must stay at one
    // address.
    JNINativeInterface_ table;
    // The thread that constructs the Env is the one allowed to call through it.
    std::thread::id thread = std::this_thread::get_id();
    // Objects are freed only with the Env, so the raw pointers in refs and pending stay valid
    // after a reference is deleted or an exception cleared.
    std::deque<std::unique_ptr<Object>> objects;
    // push_back on a deque leaves existing elements where they are, which matters because their
    // addresses are the handles already given out.
    std::deque<Ref> refs;  // kept until the Env dies, so stale references can be recognised
    // The addresses of the elements of refs. A handle is looked up here before it is dereferenced,
    // so an unknown pointer is reported without being read.
    std::unordered_set<const void *> issued;
    Object *pending = nullptr;
    std::vector<Fn> trace;
    struct Armed {
        size_t index;
        Fault fault;
    };
    std::vector<Armed> armed;
    // Compared with Armed::index before it is incremented, so index 0 means the first call after
    // arming.
    size_t callsSinceArm = 0;
    std::vector<Fn> struck;
    int live = 0;
    // The number of the native call in progress, 0 outside one. frames holds the last number
    // handed out, so a later call does not reuse it and old references cannot match.
    unsigned frame = 0;
    unsigned frames = 0;
    int frameLive = 0;
    int frameCapacity = kDefaultLocalCapacity;
    int framePeak = 0;
    int described = 0;
    std::vector<std::string> violations;

    // Recording does not stop the caller: each function picks its own fallback answer after this
    // returns.
    void violate(const std::string &what) {
        if (globals().abortOnViolation.load()) {
            fprintf(stderr, "JNI discipline violated: %s\n", what.c_str());
            abort();
        }
        violations.push_back(what);
    }

    Object *make(Object::Kind kind, std::string bytes) {
        objects.push_back(std::unique_ptr<Object>(new Object{kind, std::move(bytes)}));
        return objects.back().get();
    }

    // References made outside a native call (frame 0) count in live but not against the capacity.
    // Inside one with the default capacity of 16, the 17th reference live at once is a violation,
    // yet it is still returned and usable.
    jobject newLocal(Object *object, Fn madeBy) {
        refs.push_back(Ref{false, true, object, madeBy, frame});
        Ref *ref = &refs.back();
        issued.insert(ref);
        ++live;
        if (frame != 0) {
            ++frameLive;
            if (frameLive > framePeak) {
                framePeak = frameLive;
            }
            if (frameLive > frameCapacity) {
                violate(std::string(fnName(madeBy)) + " made local reference number " +
                        std::to_string(frameLive) + ", beyond the capacity ensured (" +
                        std::to_string(frameCapacity) + ")");
            }
        }
        return reinterpret_cast<jobject>(ref);
    }

    // Replaces a throwable that is already pending, without recording a violation.
    void throwNew(const char *className) { pending = make(Object::Throwable, className); }

    // The object behind a reference; null, after recording a violation,
    // for a null, unknown or deleted one.
    Object *deref(const void *handle, Fn fn, const char *what) {
        if (handle == nullptr) {
            violate(std::string(fnName(fn)) + " got a null " + what);
            return nullptr;
        }
        // Local references are tried first: the set belongs to this Env and needs no lock. A
        // deleted one is still in it, which is how it is told from a pointer that was never
        // issued.
        if (issued.count(handle) != 0) {
            const Ref *ref = static_cast<const Ref *>(handle);
            if (!ref->live) {
                violate(std::string(fnName(fn)) + " got a deleted local reference as " + what);
                return nullptr;
            }
            return ref->object;
        }
        {
            // Other threads may be adding global references. Entries are not removed or freed, so
            // the Object found stays usable after the lock is released.
            std::lock_guard<std::mutex> lock(globals().mutex);
            if (globals().refs.count(handle) != 0) {
                return static_cast<const Ref *>(handle)->object;
            }
        }
        violate(std::string(fnName(fn)) + " got a reference never issued to this thread as " + what);
        return nullptr;
    }

    // A null from deref is passed on as it is, so one bad handle gives one violation and not two.
    Object *derefKind(const void *handle, Fn fn, const char *what, Object::Kind kind) {
        Object *object = deref(handle, fn, what);
        if (object != nullptr && object->kind != kind) {
            violate(std::string(fnName(fn)) + " got a reference of the wrong kind as " + what);
            return nullptr;
        }
        return object;
    }

    // Widening to size_t before adding keeps the sum of two large jsize values from overflowing.
    // With 10 elements, start 8 and length 3 reach 11 and fail, while start 10 with length 0
    // passes. A bad region leaves an exception pending, but a null buffer only records a
    // violation, so callers test both before they copy.
    void checkRegion(Fn fn, Object *array, jsize start, jsize length, const void *buffer) {
        if (start < 0 || length < 0 || size_t(start) + size_t(length) > array->bytes.size()) {
            violate(std::string(fnName(fn)) + " region [" + std::to_string(start) + ", +" +
                    std::to_string(length) + ") outside an array of " + std::to_string(array->bytes.size()));
            throwNew("java/lang/ArrayIndexOutOfBoundsException");
        } else if (buffer == nullptr && length > 0) {
            violate(std::string(fnName(fn)) + " got a null buffer");
        }
    }
};

namespace {

// Works only for a pointer obtained from Env::jni(), since no other JNIEnv has a State around it.
Env::State &stateOf(JNIEnv *env) { return *reinterpret_cast<Env::State *>(env); }

// Every provided function starts here: the discipline checks, the trace,
// and the fault armed for this call, if any.
Fault enter(Env::State &s, Fn fn) {
    // Neither this check nor the one for a pending exception ends the call; both only record.
    if (std::this_thread::get_id() != s.thread) {
        s.violate(std::string(fnName(fn)) + " called through another thread's JNIEnv");
    }
    s.trace.push_back(fn);
    if (s.pending != nullptr && !allowedWhilePending(fn)) {
        s.violate(std::string(fnName(fn)) + " called while " + s.pending->bytes + " is pending");
    }
    Fault fault = Fault::None;
    // If two entries share an index, the outcome of the later one is returned.
    for (const Env::State::Armed &armed : s.armed) {
        if (armed.index != s.callsSinceArm) {
            continue;
        }
        // The realistic kinds are resolved here because the function is known only now. Realistic
        // gives Throw at CallObjectMethod, Fail at FindClass and None at GetArrayLength; in the
        // last case the call just works and is not listed as struck.
        fault = armed.fault == Fault::Realistic        ? realisticFault(fn)
                : armed.fault == Fault::RealisticError ? realisticFault(fn, true)
                                                       : armed.fault;
        if (fault != Fault::None) {
            s.struck.push_back(fn);
        }
    }
    // Counts calls with and without a fault, so the indexes of several armed faults refer to one
    // running sequence.
    ++s.callsSinceArm;
    return fault;
}

jint JNICALL ensureLocalCapacity(JNIEnv *env, jint capacity) {
    Env::State &s = stateOf(env);
    if (enter(s, Fn::EnsureLocalCapacity) != Fault::None) {
        s.throwNew("java/lang/OutOfMemoryError");
        return JNI_ENOMEM;
    }
    if (capacity < 0) {
        s.violate("EnsureLocalCapacity with a negative capacity");
        return JNI_ERR;
    }
    // The request is for references on top of those already live: with 5 live, asking for 20
    // raises the capacity to 25. With 2 live, asking for 10 needs 12, which the default 16 already
    // covers, and the capacity is not lowered.
    if (s.frameLive + capacity > s.frameCapacity) {
        s.frameCapacity = s.frameLive + capacity;
    }
    return JNI_OK;
}

jclass JNICALL getObjectClass(JNIEnv *env, jobject object) {
    Env::State &s = stateOf(env);
    Fault fault = enter(s, Fn::GetObjectClass);
    // The handle is checked even when a fault is armed, so misuse shows up on failing runs too.
    Object *target = s.deref(object, Fn::GetObjectClass, "object");
    if (target == nullptr || fault != Fault::None) {
        if (fault != Fault::None) {
            s.throwNew("java/lang/OutOfMemoryError");
        }
        return nullptr;
    }
    Object *cls = target->kind == Object::String      ? &globals().stringClass
                  : target->kind == Object::ByteArray ? &globals().byteArrayClass
                  : target->kind == Object::Class     ? &globals().objectClass
                                                      : &globals().objectClass;
    return static_cast<jclass>(s.newLocal(cls, Fn::GetObjectClass));
}

jmethodID JNICALL getMethodID(JNIEnv *env, jclass cls, const char *name, const char *signature) {
    Env::State &s = stateOf(env);
    Fault fault = enter(s, Fn::GetMethodID);
    Object *target = s.derefKind(cls, Fn::GetMethodID, "class", Object::Class);
    if (target == nullptr) {
        return nullptr;
    }
    if (fault != Fault::None) {
        s.throwNew("java/lang/NoSuchMethodError");
        return nullptr;
    }
    if (target == &globals().stringClass) {
        // String.getBytes() and String(byte[]) are the methods known here. Another name, signature
        // or class is both a violation and a NoSuchMethodError, so code under test that needs a
        // new method must have it added to this list.
        for (const Method *method : {&getBytesMethod, &stringConstructor}) {
            if (strcmp(name, method->name) == 0 && strcmp(signature, method->signature) == 0) {
                return reinterpret_cast<jmethodID>(const_cast<Method *>(method));
            }
        }
    }
    s.violate(std::string("GetMethodID for an unexpected method ") + target->bytes + "." + name + signature);
    s.throwNew("java/lang/NoSuchMethodError");
    return nullptr;
}

// A call into Java code armed to go wrong: Throw stands for an exception
// the Java code threw, Fail for the VM running out of memory. True when
// one was raised.
bool raiseArmedFault(Env::State &s, Fault fault) {
    if (fault == Fault::Throw) {
        s.throwNew("java/lang/IllegalStateException");
        return true;
    }
    if (fault == Fault::Fail) {
        s.throwNew("java/lang/OutOfMemoryError");
        return true;
    }
    return false;
}

jobject JNICALL callObjectMethodV(JNIEnv *env, jobject object, jmethodID method, va_list) {
    Env::State &s = stateOf(env);
    Fault fault = enter(s, Fn::CallObjectMethod);
    Object *target = s.derefKind(object, Fn::CallObjectMethod, "receiver", Object::String);
    if (target == nullptr) {
        return nullptr;
    }
    // Receiver and method are checked before an armed fault is raised, so a wrong call is not
    // hidden by the exception.
    if (method != reinterpret_cast<jmethodID>(const_cast<Method *>(&getBytesMethod))) {
        s.violate("CallObjectMethod with a method ID other than String.getBytes()");
        return nullptr;
    }
    if (raiseArmedFault(s, fault)) {
        return nullptr;
    }
    // The array gets its own copy of the bytes, so a later SetByteArrayRegion on it does not
    // change the string.
    return s.newLocal(s.make(Object::ByteArray, target->bytes), Fn::CallObjectMethod);
}

// The C++ wrapper in jni.h goes through the V slot, while this one serves callers that use the
// table directly. enter() runs in the V function, so either way the call is traced once.
jobject JNICALL callObjectMethod(JNIEnv *env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jobject result = callObjectMethodV(env, object, method, args);
    va_end(args);
    return result;
}

// Each call makes a fresh local reference, which the native code must delete or leaveNative
// reports it. The exception stays pending.
jthrowable JNICALL exceptionOccurred(JNIEnv *env) {
    Env::State &s = stateOf(env);
    enter(s, Fn::ExceptionOccurred);
    if (s.pending == nullptr) {
        return nullptr;
    }
    return static_cast<jthrowable>(s.newLocal(s.pending, Fn::ExceptionOccurred));
}

// Describing also clears the exception, so code that still needs the throwable has to call
// ExceptionOccurred first.
void JNICALL exceptionDescribe(JNIEnv *env) {
    Env::State &s = stateOf(env);
    enter(s, Fn::ExceptionDescribe);
    if (s.pending != nullptr) {
        ++s.described;  // a virtual machine prints it here; the tests only count
        s.pending = nullptr;
    }
}

jboolean JNICALL exceptionCheck(JNIEnv *env) {
    Env::State &s = stateOf(env);
    enter(s, Fn::ExceptionCheck);
    return s.pending != nullptr ? JNI_TRUE : JNI_FALSE;
}

void JNICALL exceptionClear(JNIEnv *env) {
    Env::State &s = stateOf(env);
    enter(s, Fn::ExceptionClear);
    // Only the pointer is dropped. A reference obtained from ExceptionOccurred still resolves and
    // can be passed to Throw later.
    s.pending = nullptr;
}

void JNICALL deleteLocalRef(JNIEnv *env, jobject object) {
    Env::State &s = stateOf(env);
    enter(s, Fn::DeleteLocalRef);
    if (object == nullptr) {
        return;
    }
    // Global references are not in this set, so deleting one through this function is a violation.
    // The lookup also has to come before the pointer is read.
    if (s.issued.count(object) == 0) {
        s.violate("DeleteLocalRef of a reference that is not a local reference of this thread");
        return;
    }
    Ref *ref = reinterpret_cast<Ref *>(object);
    if (!ref->live) {
        s.violate(std::string("DeleteLocalRef twice on a reference made by ") + fnName(ref->madeBy));
        return;
    }
    ref->live = false;
    --s.live;
    // frameLive covers the current native call only. Without the test for 0, a reference made and
    // deleted outside a call would match frame 0 and push the count below zero.
    if (ref->frame != 0 && ref->frame == s.frame) {
        --s.frameLive;
    }
}

jsize JNICALL getArrayLength(JNIEnv *env, jarray array) {
    Env::State &s = stateOf(env);
    enter(s, Fn::GetArrayLength);
    Object *target = s.derefKind(array, Fn::GetArrayLength, "array", Object::ByteArray);
    // A handle that does not resolve has already been recorded, so 0 here can mean either a
    // violation or an empty array.
    return target == nullptr ? 0 : jsize(target->bytes.size());
}

void JNICALL getByteArrayRegion(JNIEnv *env, jbyteArray array, jsize start, jsize length, jbyte *buffer) {
    Env::State &s = stateOf(env);
    Fault fault = enter(s, Fn::GetByteArrayRegion);
    Object *target = s.derefKind(array, Fn::GetByteArrayRegion, "array", Object::ByteArray);
    if (target == nullptr) {
        return;
    }
    if (fault != Fault::None) {
        s.throwNew("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    s.checkRegion(Fn::GetByteArrayRegion, target, start, length, buffer);
    // checkRegion reports a bad region through pending, so this test is what keeps memcpy inside
    // the array. It also skips the copy when an exception was pending before the call.
    if (s.pending == nullptr && length > 0 && buffer != nullptr) {
        memcpy(buffer, target->bytes.data() + start, size_t(length));
    }
}

jbyteArray JNICALL newByteArray(JNIEnv *env, jsize length) {
    Env::State &s = stateOf(env);
    if (enter(s, Fn::NewByteArray) != Fault::None) {
        s.throwNew("java/lang/OutOfMemoryError");
        return nullptr;
    }
    if (length < 0) {
        s.violate("NewByteArray with a negative length");
        s.throwNew("java/lang/NegativeArraySizeException");
        return nullptr;
    }
    // Elements start at zero as in Java, and a length of 0 gives a valid empty array.
    return static_cast<jbyteArray>(
        s.newLocal(s.make(Object::ByteArray, std::string(size_t(length), '\0')), Fn::NewByteArray));
}

jclass JNICALL findClass(JNIEnv *env, const char *name) {
    Env::State &s = stateOf(env);
    Fault fault = enter(s, Fn::FindClass);
    Globals &g = globals();
    // With the rendezvous set to 4, the first three threads poll every 200 microseconds and the
    // fourth arrival releases them. The arrival count is not reset here, so a fifth call goes
    // straight on. The one-second limit keeps a run with too few threads from hanging.
    if (g.rendezvousThreads.load() > 0) {
        g.rendezvousArrived.fetch_add(1);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (g.rendezvousArrived.load() < g.rendezvousThreads.load() &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    if (fault != Fault::None) {
        s.throwNew("java/lang/NoClassDefFoundError");
        return nullptr;
    }
    // The classes that can be found by name; asking for another one is a violation as well as an
    // exception.
    Object *found = strcmp(name, "java/lang/String") == 0  ? &g.stringClass
                    : strcmp(name, "java/lang/Error") == 0 ? &g.errorClass
                                                           : nullptr;
    if (found == nullptr) {
        s.violate(std::string("FindClass for an unexpected class ") + name);
        s.throwNew("java/lang/NoClassDefFoundError");
        return nullptr;
    }
    return static_cast<jclass>(s.newLocal(found, Fn::FindClass));
}

jboolean JNICALL isInstanceOf(JNIEnv *env, jobject object, jclass cls) {
    Env::State &s = stateOf(env);
    enter(s, Fn::IsInstanceOf);
    // Both handles are resolved before either is tested, so two bad ones give two violations.
    Object *target = s.deref(object, Fn::IsInstanceOf, "object");
    Object *type = s.derefKind(cls, Fn::IsInstanceOf, "class", Object::Class);
    if (target == nullptr || type == nullptr) {
        return JNI_FALSE;
    }
    if (type != &globals().errorClass) {
        s.violate("IsInstanceOf with a class other than java/lang/Error");
        return JNI_FALSE;
    }
    // There is no class hierarchy here: the throwable's class name is looked up in the fixed list
    // of isErrorClass.
    return target->kind == Object::Throwable && isErrorClass(target->bytes) ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL throwIt(JNIEnv *env, jthrowable thrown) {
    Env::State &s = stateOf(env);
    enter(s, Fn::Throw);
    Object *target = s.derefKind(thrown, Fn::Throw, "throwable", Object::Throwable);
    if (target == nullptr) {
        return JNI_ERR;
    }
    // Holds the object and not the reference, so the caller may delete its local reference and the
    // exception stays pending.
    s.pending = target;
    return JNI_OK;
}

jobject JNICALL newGlobalRef(JNIEnv *env, jobject object) {
    Env::State &s = stateOf(env);
    Fault fault = enter(s, Fn::NewGlobalRef);
    Object *target = s.deref(object, Fn::NewGlobalRef, "object");
    if (target == nullptr || fault != Fault::None) {
        return nullptr;  // out of memory: a null answer, nothing thrown
    }
    if (target->kind != Object::Class) {
        s.violate("NewGlobalRef of something other than a class");
        return nullptr;
    }
    // Classes are process-wide objects here, so a global reference to one
    // outlives the Env that made it.
    Ref *ref = new Ref{true, true, target, Fn::NewGlobalRef, 0};
    Globals &g = globals();
    {
        // The reference must be in the set before the handle is returned, or deref would call it
        // unknown when the caller or another thread uses it.
        std::lock_guard<std::mutex> lock(g.mutex);
        g.refs.insert(ref);
    }
    g.made.fetch_add(1);
    return reinterpret_cast<jobject>(ref);
}

void JNICALL setByteArrayRegion(JNIEnv *env, jbyteArray array, jsize start, jsize length, const jbyte *buffer) {
    Env::State &s = stateOf(env);
    Fault fault = enter(s, Fn::SetByteArrayRegion);
    Object *target = s.derefKind(array, Fn::SetByteArrayRegion, "array", Object::ByteArray);
    if (target == nullptr) {
        return;
    }
    if (fault != Fault::None) {
        s.throwNew("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    s.checkRegion(Fn::SetByteArrayRegion, target, start, length, buffer);
    if (s.pending == nullptr && length > 0 && buffer != nullptr) {
        // Writes in place, so the change is seen through every reference to this array.
        memcpy(&target->bytes[size_t(start)], buffer, size_t(length));
    }
}

jobject JNICALL newObjectV(JNIEnv *env, jclass cls, jmethodID method, va_list args) {
    Env::State &s = stateOf(env);
    Fault fault = enter(s, Fn::NewObject);
    Object *target = s.derefKind(cls, Fn::NewObject, "class", Object::Class);
    if (target == nullptr) {
        return nullptr;
    }
    // The constructor is checked before va_arg reads anything, because the argument list is known
    // to hold one byte array only for this method.
    if (target != &globals().stringClass ||
        method != reinterpret_cast<jmethodID>(const_cast<Method *>(&stringConstructor))) {
        s.violate("NewObject with something other than the String(byte[]) constructor");
        return nullptr;
    }
    jobject argument = va_arg(args, jobject);
    Object *array = s.derefKind(argument, Fn::NewObject, "constructor argument", Object::ByteArray);
    if (array == nullptr) {
        return nullptr;
    }
    if (raiseArmedFault(s, fault)) {
        return nullptr;
    }
    return s.newLocal(s.make(Object::String, array->bytes), Fn::NewObject);
}

jobject JNICALL newObject(JNIEnv *env, jclass cls, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jobject result = newObjectV(env, cls, method, args);
    va_end(args);
    return result;
}

// Any other slot: the library called a function this environment does not
// provide. The slot number names it (its index in JNINativeInterface_).
template <size_t Slot>
void JNICALL unexpectedSlot() {
    fprintf(stderr, "JNI function in slot %zu of JNINativeInterface_ called; the test environment does not provide it\n",
            Slot);
    // Aborts instead of recording a violation, since the return type depends on the slot and no
    // answer would fit them all.
    abort();
}

// Taken from the whole structure, so its reserved entries are filled with an aborting function
// too.
constexpr size_t kSlots = sizeof(JNINativeInterface_) / sizeof(void *);
static_assert(sizeof(JNINativeInterface_) % sizeof(void *) == 0, "a table of pointers");

// The fold expands to one assignment per index: slots[0] = &unexpectedSlot<0>, slots[1] =
// &unexpectedSlot<1> and so on.
template <size_t... Slots>
void fillUnexpected(void (**slots)(), std::index_sequence<Slots...>) {
    ((slots[Slots] = &unexpectedSlot<Slots>), ...);
}

}  // namespace

// The switch has no default, which lets a compiler warn when a new Fn value lacks a name here.
const char *fnName(Fn fn) {
    switch (fn) {
    case Fn::EnsureLocalCapacity: return "EnsureLocalCapacity";
    case Fn::GetObjectClass: return "GetObjectClass";
    case Fn::GetMethodID: return "GetMethodID";
    case Fn::CallObjectMethod: return "CallObjectMethod";
    case Fn::ExceptionOccurred: return "ExceptionOccurred";
    case Fn::ExceptionDescribe: return "ExceptionDescribe";
    case Fn::ExceptionCheck: return "ExceptionCheck";
    case Fn::ExceptionClear: return "ExceptionClear";
    case Fn::DeleteLocalRef: return "DeleteLocalRef";
    case Fn::GetArrayLength: return "GetArrayLength";
    case Fn::GetByteArrayRegion: return "GetByteArrayRegion";
    case Fn::NewByteArray: return "NewByteArray";
    case Fn::FindClass: return "FindClass";
    case Fn::NewGlobalRef: return "NewGlobalRef";
    case Fn::SetByteArrayRegion: return "SetByteArrayRegion";
    case Fn::NewObject: return "NewObject";
    case Fn::IsInstanceOf: return "IsInstanceOf";
    case Fn::Throw: return "Throw";
    }
    return "?";
}

Fault realisticFault(Fn fn, bool vmError) {
    switch (fn) {
    case Fn::EnsureLocalCapacity:
    case Fn::GetMethodID:
    case Fn::NewByteArray:
    case Fn::FindClass:
    case Fn::NewGlobalRef:
    case Fn::NewObject:
        return Fault::Fail;
    // The one function here whose fault depends on vmError: getBytes may throw an exception of its
    // own or run out of memory.
    case Fn::CallObjectMethod:
        return vmError ? Fault::Fail : Fault::Throw;
    default:
        return Fault::None;
    }
}

// Compares exact names. An Error class newly used with throwNew has to be added here, or
// IsInstanceOf will answer false for it.
bool isErrorClass(const std::string &name) {
    return name == "java/lang/Error" || name == "java/lang/OutOfMemoryError" ||
           name == "java/lang/NoClassDefFoundError" || name == "java/lang/NoSuchMethodError";
}

Env::Env() : state(new State) {
    void (*slots[kSlots])();
    // The aborting functions go in first and the provided ones are set over them, so the order
    // matters. The memcpy bridges the differing function pointer types of the table's members.
    fillUnexpected(slots, std::make_index_sequence<kSlots>{});
    static_assert(sizeof slots == sizeof(JNINativeInterface_), "one pointer a slot");
    memcpy(&state->table, slots, sizeof slots);
    JNINativeInterface_ &t = state->table;
    t.EnsureLocalCapacity = ensureLocalCapacity;
    t.GetObjectClass = getObjectClass;
    t.GetMethodID = getMethodID;
    t.CallObjectMethod = callObjectMethod;
    t.CallObjectMethodV = callObjectMethodV;
    t.ExceptionOccurred = exceptionOccurred;
    t.ExceptionDescribe = exceptionDescribe;
    t.ExceptionCheck = exceptionCheck;
    t.ExceptionClear = exceptionClear;
    t.DeleteLocalRef = deleteLocalRef;
    t.GetArrayLength = getArrayLength;
    t.GetByteArrayRegion = getByteArrayRegion;
    t.NewByteArray = newByteArray;
    t.FindClass = findClass;
    t.NewGlobalRef = newGlobalRef;
    t.SetByteArrayRegion = setByteArrayRegion;
    t.NewObject = newObject;
    t.NewObjectV = newObjectV;
    t.IsInstanceOf = isInstanceOf;
    t.Throw = throwIt;
    state->jni.functions = &state->table;
}

// Defined here because unique_ptr needs the complete State to delete it. Local handles from this
// Env dangle afterwards; global references stay valid.
Env::~Env() = default;

JNIEnv *Env::jni() { return &state->jni; }

// Bypasses enter(), so it is not traced, cannot be struck and does not shift fault indexes. Made
// before enterNative, the reference has frame 0 and leaveNative ignores it; made after, it uses
// capacity and is reported if still live at the end.
jstring Env::newString(const std::string &bytes) {
    return static_cast<jstring>(state->newLocal(state->make(Object::String, bytes), Fn::NewObject));
}

jclass Env::nativeUtilsClass() {
    return static_cast<jclass>(state->newLocal(&globals().nativeUtilsClass, Fn::FindClass));
}

// An invalid reference and an empty string both give an empty result; violations() tells them
// apart.
std::string Env::bytesOf(jobject string) {
    Object *object = state->derefKind(string, Fn::NewObject, "string to read", Object::String);
    return object == nullptr ? std::string() : object->bytes;
}

// Calls do not nest: leaveNative goes back to frame 0, not to an outer frame.
void Env::enterNative() {
    State &s = *state;
    s.frame = ++s.frames;
    s.frameLive = 0;
    s.frameCapacity = kDefaultLocalCapacity;
    s.framePeak = 0;
}

// Needs a preceding enterNative. At frame 0 the loop would match the references made outside
// native calls and release them.
void Env::leaveNative(jobject result) {
    State &s = *state;
    // A null result needs no matching reference. Otherwise only a live reference of this frame
    // counts, so returning one that was already deleted, or one made outside the call, is a
    // violation.
    bool resultSeen = result == nullptr;
    for (Ref &ref : s.refs) {
        if (ref.frame != s.frame || !ref.live) {
            continue;
        }
        if (reinterpret_cast<jobject>(&ref) == result) {
            ref.frame = 0;  // handed to the caller
            resultSeen = true;
            continue;
        }
        // Class references from GetObjectClass may be left for the return to drop, but they are
        // released like the rest.
        if (ref.madeBy != Fn::GetObjectClass) {
            s.violate(std::string("a local reference made by ") + fnName(ref.madeBy) +
                      " still live when the native call returned");
        }
        ref.live = false;
        --s.live;
    }
    if (!resultSeen) {
        s.violate("the native call returned a reference it did not make");
    }
    // framePeak is kept, so peakFrameLocals can still be read until the next enterNative.
    s.frame = 0;
    s.frameLive = 0;
}

void Env::armFault(size_t index, Fault fault) {
    disarm();
    addFault(index, fault);
}

// Also forgets which faults struck, so faultStruck and struckAt must be read before disarming or
// arming anew.
void Env::disarm() {
    state->armed.clear();
    state->callsSinceArm = 0;
    state->struck.clear();
}

// After armFault(3, Fault::Fail), addFault(5, Fault::Throw) hits the sixth call counted from the
// arming. None is dropped, which makes armFault with None the same as disarm.
void Env::addFault(size_t index, Fault fault) {
    if (fault != Fault::None) {
        state->armed.push_back({index, fault});
    }
}

// When nothing struck, *at is left as it was.
bool Env::faultStruck(Fn *at) const {
    if (!state->struck.empty() && at != nullptr) {
        *at = state->struck.front();
    }
    return !state->struck.empty();
}

const std::vector<Fn> &Env::struckAt() const { return state->struck; }

const std::vector<Fn> &Env::trace() const { return state->trace; }
void Env::clearTrace() { state->trace.clear(); }

int Env::calls(Fn fn) const {
    int count = 0;
    for (Fn called : state->trace) {
        // The comparison adds 1 for a match and 0 otherwise.
        count += called == fn;
    }
    return count;
}

void Env::setFindClassRendezvous(int threads) {
    // Arrivals are reset before the new thread count is published, so a thread that sees the new
    // count does not meet old arrivals. Setting 0 threads turns the pause off.
    globals().rendezvousArrived.store(0);
    globals().rendezvousThreads.store(threads);
}

bool Env::exceptionPending() const { return state->pending != nullptr; }
std::string Env::pendingExceptionClass() const { return state->pending ? state->pending->bytes : std::string(); }
// Unlike the JNI ExceptionClear, this leaves no trace entry and does not move the fault index.
void Env::clearException() { state->pending = nullptr; }
int Env::describedExceptions() const { return state->described; }
int Env::liveLocals() const { return state->live; }
int Env::peakFrameLocals() const { return state->framePeak; }
const std::vector<std::string> &Env::violations() const { return state->violations; }
// Applies across the process. Violations already recorded stay in their lists and do not abort.
void Env::abortOnViolation(bool on) { globals().abortOnViolation.store(on); }
int Env::globalRefsMade() { return globals().made.load(); }

}  // namespace fakejni
