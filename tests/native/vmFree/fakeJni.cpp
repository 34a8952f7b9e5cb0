/*
 * Plays the virtual machine's side of JNI in memory, so that native code can run with no Java and
 * have its use of JNI checked. The Env constructor builds a function table; each function in it
 * gets its Env::State back from the JNIEnv pointer, passes through enter(), which records the call
 * and asks the trigger whether it fails, and then resolves its references through deref().
 * Breaches of the JNI rules go to violate(), which collects them or aborts. enterNative and
 * leaveNative bracket a native call, so that the local references it makes can be counted and
 * leaks reported. Classes, global references and a few switches are shared by the whole process.
 */
#include "fakeJni.h"

#include "allocRecord.h"
#include "jniFunctions.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace fakejni {

namespace {

// Class names are spelled as JNI spells them ("java/lang/Error"), throwable names as Java prints
// them ("java.lang.Error"); comparisons on one form do not match the other.
struct Object {
    enum Kind { String, ByteArray, Class, Throwable } kind;
    std::string bytes;  // a string's bytes, an array's elements, a class's or throwable's class name
};

// The address of a Ref is the jobject handed out. Deleting a local reference only clears `live`,
// so a later use can be told apart from a handle that was never issued.
struct Ref {
    bool global;
    bool live;
    Object *object;
    Fn madeBy;
    unsigned frame;  // 0: made outside any native call
    bool argument;   // made by the test as a call's argument: the caller's to drop
};

// The address of a Method serves as its jmethodID, so method IDs are compared by identity, not by
// name.
struct Method {
    const char *name;
    const char *signature;
};
const Method getBytesMethod{"getBytes", "()[B"};
const Method stringConstructor{"<init>", "([B)V"};

// JNI grants a native method room for 16 local references before it has to call
// EnsureLocalCapacity.
constexpr int kDefaultLocalCapacity = 16;

// Process-wide: the classes, the global references, the switches.
struct Globals {
    // Guards `refs` alone: the counters and switches are atomic, and the class objects are not
    // changed once made.
    std::mutex mutex;
    std::unordered_set<const void *> refs;
    std::atomic<int> made{0};
    // Classes are recognised by address, so a lookup has to answer these very objects and not
    // copies with the same name.
    Object stringClass{Object::Class, "java/lang/String"};
    Object byteArrayClass{Object::Class, "[B"};
    Object objectClass{Object::Class, "java/lang/Object"};
    Object nativeUtilsClass{Object::Class, "com/qel/yoz/common/core/utils/NativeUtils"};
    Object errorClass{Object::Class, "java/lang/Error"};
    std::atomic<bool> abortOnViolation{false};
    // How many threads FindClass waits for; 0 turns the waiting off.
    std::atomic<int> rendezvousThreads{0};
    std::atomic<int> rendezvousArrived{0};
};

// The static is initialised once even when several threads arrive together, and the object is
// never destroyed, so it can still be used while the process exits.
Globals &globals() {
    static Globals *instance = new Globals;  // lives as long as the global references in it
    return *instance;
}

// Lists what may be called with an exception pending. Any other function still runs, but enter()
// records a violation first: GetMethodID after a failed FindClass, for example.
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
    JNINativeInterface_ table;
    // The thread that constructs the Env owns it; enter() reports calls from another one.
    std::thread::id thread = std::this_thread::get_id();
    // Owns every object made through this Env until the Env dies, so `pending`, the references and
    // the keys of `encoded` can be plain pointers.
    std::deque<std::unique_ptr<Object>> objects;
    // Has to be a container that does not move its elements when it grows, because their addresses
    // are the handles in use.
    std::deque<Ref> refs;  // kept until the Env dies, so stale references can be recognised
    // The addresses of the elements of `refs`. Looking a handle up here comes before reading
    // through it, so an unknown pointer is reported and not followed.
    std::unordered_set<const void *> issued;
    Object *pending = nullptr;
    std::vector<faults::Call> trace;
    // The characters of the strings whose bytes are not one character each
    // (the charset replaced some); any other string's are its bytes.
    std::unordered_map<const Object *, std::u16string> encoded;
    faults::Trigger trigger;
    std::string describedText;
    int live = 0;
    // The open native call's id, 0 outside one. `frames` is the last id given, and ids are not
    // reused: two nested calls get 1 and 2, the next one 3.
    unsigned frame = 0;
    unsigned frames = 0;
    // Counts the live references that the open native call made itself; its arguments are left
    // out.
    int frameLive = 0;
    int frameCapacity = kDefaultLocalCapacity;
    int framePeak = 0;
    // The frames a nested enterNative left open: id, live, capacity, peak.
    struct Outer {
        unsigned frame;
        int live, capacity, peak;
    };
    std::vector<Outer> outer;
    int described = 0;
    std::vector<std::string> violations;

    // Unless the process is to abort, the caller carries on after this, so each check has to
    // choose an answer for the broken call itself.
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

    // Reference number 17 in a frame with the default capacity is a violation, yet it is issued
    // and usable all the same. Arguments, and references made outside a native call, do not count.
    jobject newLocal(Object *object, Fn madeBy, bool argument = false) {
        refs.push_back(Ref{false, true, object, madeBy, frame, argument});
        Ref *ref = &refs.back();
        issued.insert(ref);
        ++live;
        if (frame != 0 && !argument) {
            ++frameLive;
            if (frameLive > framePeak) {
                framePeak = frameLive;
            }
            if (frameLive > frameCapacity) {
                violate(std::string(faults::nameOf(madeBy)) + " made local reference number " +
                        std::to_string(frameLive) + ", beyond the capacity ensured (" +
                        std::to_string(frameCapacity) + ")");
            }
        }
        return reinterpret_cast<jobject>(ref);
    }

    // A string's length in characters, and its characters from an index on,
    // read in place: the library reads long strings piece by piece.
    size_t lengthOf(const Object *string) const {
        // A string made with 2 characters and 1 byte has length 2 here, though its `bytes` holds
        // one; for a string not in `encoded`, the two sizes are equal.
        auto found = encoded.find(string);
        return found != encoded.end() ? found->second.size() : string->bytes.size();
    }
    // Checks no bounds: the region has to have passed checkRegion first.
    void copyChars(const Object *string, size_t start, size_t length, jchar *buffer) const {
        auto found = encoded.find(string);
        for (size_t i = 0; i < length; i++) {
            // The cast to unsigned char keeps a byte such as 0xE9 at 0x00E9; sign extension would
            // make it 0xFFE9.
            buffer[i] = found != encoded.end() ? jchar(found->second[start + i])
                                               : jchar(static_cast<unsigned char>(string->bytes[start + i]));
        }
    }

    // Replaces whatever was pending and makes no reference; one comes into being only when
    // ExceptionOccurred is called.
    void throwNew(const char *className) { pending = make(Object::Throwable, className); }

    // The failure an armed kind gives: its exception, if it raises one.
    void raise(const faults::Kind &kind) {
        // An empty name stands for a failure that shows only in the function's answer, with
        // nothing pending.
        if (kind.raises[0] != '\0') {
            throwNew(kind.raises);
        }
    }

    // The object behind a reference; null, after recording a violation,
    // for a null, unknown or deleted one.
    Object *deref(const void *handle, Fn fn, const char *what) {
        // Local handles are tried first, without a lock, since they belong to this Env; global
        // ones come second, under the lock, since other threads may be adding theirs.
        if (handle == nullptr) {
            violate(std::string(faults::nameOf(fn)) + " got a null " + what);
            return nullptr;
        }
        if (issued.count(handle) != 0) {
            const Ref *ref = static_cast<const Ref *>(handle);
            if (!ref->live) {
                violate(std::string(faults::nameOf(fn)) + " got a deleted local reference as " + what);
                return nullptr;
            }
            return ref->object;
        }
        {
            std::lock_guard<std::mutex> lock(globals().mutex);
            if (globals().refs.count(handle) != 0) {
                return static_cast<const Ref *>(handle)->object;
            }
        }
        violate(std::string(faults::nameOf(fn)) + " got a reference never issued to this thread as " + what);
        return nullptr;
    }

    // Callers get null both for a bad reference and for one of another kind, with the violation
    // already recorded, so they only have to return.
    Object *derefKind(const void *handle, Fn fn, const char *what, Object::Kind kind) {
        Object *object = deref(handle, fn, what);
        if (object != nullptr && object->kind != kind) {
            violate(std::string(faults::nameOf(fn)) + " got a reference of the wrong kind as " + what);
            return nullptr;
        }
        return object;
    }

    // A region of an array or a string: within its size, into a buffer.
    // False after a violation, with the VM's exception for one out of bounds.
    bool checkRegion(Fn fn, Object *object, jsize start, jsize length, const void *buffer) {
        // The unit depends on the object: characters for a string, bytes for an array.
        bool string = object->kind == Object::String;
        size_t size = string ? lengthOf(object) : object->bytes.size();
        // The signs are checked first, so the casts to size_t keep the values, and the sum cannot
        // overflow as a jsize could. On a size of 5, start 3 with length 3 makes 6 and is refused;
        // start 5 with length 0 is accepted.
        if (start < 0 || length < 0 || size_t(start) + size_t(length) > size) {
            violate(std::string(faults::nameOf(fn)) + " region [" + std::to_string(start) + ", +" +
                    std::to_string(length) + ") outside " + (string ? "a string" : "an array") + " of " +
                    std::to_string(size));
            throwNew(string ? "java.lang.StringIndexOutOfBoundsException"
                            : "java.lang.ArrayIndexOutOfBoundsException");
            return false;
        }
        // Raises no exception, unlike a region out of bounds, so callers cannot rely on `pending`
        // alone to notice it.
        if (buffer == nullptr && length > 0) {
            violate(std::string(faults::nameOf(fn)) + " got a null buffer");
            return false;
        }
        return true;
    }
};

namespace {

// Works only on the JNIEnv that Env::jni() answers, and only while `jni` stays the first member of
// State.
Env::State &stateOf(JNIEnv *env) { return *reinterpret_cast<Env::State *>(env); }

// Every provided function starts here: the discipline checks, the trace,
// and the kind of failure armed for this call, if any (null: it works).
const faults::Kind *enter(Env::State &s, Fn fn, const char *lookup = nullptr, const void *receiver = nullptr) {
    if (std::this_thread::get_id() != s.thread) {
        s.violate(std::string(faults::nameOf(fn)) + " called through another thread's JNIEnv");
    }
    // Recorded before the call is judged, so a call that breaks a rule or is made to fail is in
    // the trace too.
    s.trace.push_back({fn, lookup != nullptr ? lookup : "", receiver});
    if (s.pending != nullptr && !allowedWhilePending(fn)) {
        s.violate(std::string(faults::nameOf(fn)) + " called while " + s.pending->bytes + " is pending");
    }
    // The trigger is asked about every call, but functions such as GetObjectClass drop its answer
    // and work regardless.
    return s.trigger.strike(fn, lookup);
}

jint JNICALL ensureLocalCapacity(JNIEnv *env, jint capacity) {
    Env::State &s = stateOf(env);
    if (const faults::Kind *kind = enter(s, Fn::EnsureLocalCapacity)) {
        s.raise(*kind);
        return JNI_ENOMEM;
    }
    if (capacity < 0) {
        s.violate("EnsureLocalCapacity with a negative capacity");
        return JNI_ERR;
    }
    // Capacity is counted on top of what is live, and it never shrinks. With 3 live references and
    // room for 16, asking for 10 needs 13 and changes nothing; asking for 20 raises it to 23.
    if (s.frameLive + capacity > s.frameCapacity) {
        s.frameCapacity = s.frameLive + capacity;
    }
    return JNI_OK;
}

jclass JNICALL getObjectClass(JNIEnv *env, jobject object) {
    Env::State &s = stateOf(env);
    enter(s, Fn::GetObjectClass);
    Object *target = s.deref(object, Fn::GetObjectClass, "object");
    if (target == nullptr) {
        return nullptr;
    }
    Object *cls = target->kind == Object::String      ? &globals().stringClass
                  : target->kind == Object::ByteArray ? &globals().byteArrayClass
                  : target->kind == Object::Class     ? &globals().objectClass
                                                      : &globals().objectClass;
    // The class object is shared, but the reference is new on each call and takes a place in the
    // frame.
    return static_cast<jclass>(s.newLocal(cls, Fn::GetObjectClass));
}

jmethodID JNICALL getMethodID(JNIEnv *env, jclass cls, const char *name, const char *signature) {
    Env::State &s = stateOf(env);
    const faults::Kind *kind = enter(s, Fn::GetMethodID, name);
    // The class is checked before the armed failure is given, so a bad reference is reported even
    // in a call that was going to fail.
    Object *target = s.derefKind(cls, Fn::GetMethodID, "class", Object::Class);
    if (target == nullptr) {
        return nullptr;
    }
    if (kind != nullptr) {
        s.raise(*kind);
        return nullptr;
    }
    if (target == &globals().stringClass) {
        for (const Method *method : {&getBytesMethod, &stringConstructor}) {
            if (strcmp(name, method->name) == 0 && strcmp(signature, method->signature) == 0) {
                // The const_cast only shapes the handle; nothing writes through it.
                return reinterpret_cast<jmethodID>(const_cast<Method *>(method));
            }
        }
    }
    s.violate(std::string("GetMethodID for an unexpected method ") + target->bytes + "." + name + signature);
    s.throwNew("java.lang.NoSuchMethodError");
    return nullptr;
}

jobject JNICALL callObjectMethodV(JNIEnv *env, jobject object, jmethodID method, va_list) {
    Env::State &s = stateOf(env);
    const faults::Kind *kind = enter(s, Fn::CallObjectMethod, nullptr, object);
    Object *target = s.derefKind(object, Fn::CallObjectMethod, "receiver", Object::String);
    if (target == nullptr) {
        return nullptr;
    }
    // Compares addresses, so an ID has to come from getMethodID; the constructor's ID is refused
    // as well.
    if (method != reinterpret_cast<jmethodID>(const_cast<Method *>(&getBytesMethod))) {
        s.violate("CallObjectMethod with a method ID other than String.getBytes()");
        return nullptr;
    }
    if (kind != nullptr && kind->how == faults::How::Throw) {
        s.throwNew("java.lang.IllegalStateException");  // thrown by the Java code of getBytes
        return nullptr;
    }
    if (kind != nullptr && kind->how == faults::How::Refuse) {
        s.raise(*kind);  // an Error of the VM inside getBytes
        return nullptr;
    }
    if (kind != nullptr && kind->how == faults::How::RefuseCopy) {
        // The call itself succeeds; what fails is the next allocation of the length plus one for
        // the terminator. For "abc" that is a block of 4 bytes.
        allocRecord::failNextOfSize(target->bytes.size() + 1);
    }
    return s.newLocal(s.make(Object::ByteArray, target->bytes), Fn::CallObjectMethod);
}

jthrowable JNICALL exceptionOccurred(JNIEnv *env) {
    Env::State &s = stateOf(env);
    enter(s, Fn::ExceptionOccurred);
    if (s.pending == nullptr) {
        return nullptr;
    }
    // The exception stays pending, and each call makes another reference that the native code has
    // to delete before it returns.
    return static_cast<jthrowable>(s.newLocal(s.pending, Fn::ExceptionOccurred));
}

void JNICALL exceptionDescribe(JNIEnv *env) {
    Env::State &s = stateOf(env);
    enter(s, Fn::ExceptionDescribe);
    if (s.pending != nullptr) {
        // A virtual machine prints it here; the tests read the class names.
        ++s.described;
        s.describedText += s.pending->bytes + "\n";
        // Describing an exception also clears it, as JNI defines, so a call that follows is no
        // longer made with one pending.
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
    // The object itself lives on, so a reference taken with ExceptionOccurred can still be passed
    // to Throw afterwards.
    s.pending = nullptr;
}

void JNICALL deleteLocalRef(JNIEnv *env, jobject object) {
    Env::State &s = stateOf(env);
    enter(s, Fn::DeleteLocalRef);
    // Deleting null is accepted and does nothing.
    if (object == nullptr) {
        return;
    }
    // Comes before the cast below is read through. A global reference ends here too, because only
    // local ones are in `issued`.
    if (s.issued.count(object) == 0) {
        s.violate("DeleteLocalRef of a reference that is not a local reference of this thread");
        return;
    }
    Ref *ref = reinterpret_cast<Ref *>(object);
    if (!ref->live) {
        s.violate(std::string("DeleteLocalRef twice on a reference made by ") + faults::nameOf(ref->madeBy));
        return;
    }
    ref->live = false;
    --s.live;
    // Undoes exactly what newLocal counted: an argument, or a reference from an outer frame, never
    // added to this frame's number.
    if (ref->frame != 0 && ref->frame == s.frame && !ref->argument) {
        --s.frameLive;
    }
}

jsize JNICALL getArrayLength(JNIEnv *env, jarray array) {
    Env::State &s = stateOf(env);
    enter(s, Fn::GetArrayLength);
    Object *target = s.derefKind(array, Fn::GetArrayLength, "array", Object::ByteArray);
    return target == nullptr ? 0 : jsize(target->bytes.size());
}

void JNICALL getByteArrayRegion(JNIEnv *env, jbyteArray array, jsize start, jsize length, jbyte *buffer) {
    Env::State &s = stateOf(env);
    enter(s, Fn::GetByteArrayRegion);
    Object *target = s.derefKind(array, Fn::GetByteArrayRegion, "array", Object::ByteArray);
    if (target == nullptr) {
        return;
    }
    // The answer is not used, because the condition below covers both refusals: a region out of
    // bounds leaves an exception pending, and a null buffer is tested for again. An exception
    // pending from earlier stops the copy as well.
    s.checkRegion(Fn::GetByteArrayRegion, target, start, length, buffer);
    if (s.pending == nullptr && length > 0 && buffer != nullptr) {
        memcpy(buffer, target->bytes.data() + start, size_t(length));
    }
}

jsize JNICALL getStringLength(JNIEnv *env, jstring string) {
    Env::State &s = stateOf(env);
    enter(s, Fn::GetStringLength);
    Object *target = s.derefKind(string, Fn::GetStringLength, "string", Object::String);
    if (target == nullptr) {
        return 0;
    }
    return jsize(s.lengthOf(target));
}

void JNICALL getStringRegion(JNIEnv *env, jstring string, jsize start, jsize length, jchar *buffer) {
    Env::State &s = stateOf(env);
    enter(s, Fn::GetStringRegion);
    Object *target = s.derefKind(string, Fn::GetStringRegion, "string", Object::String);
    if (target == nullptr) {
        return;
    }
    // Copies on checkRegion's word alone, so an exception pending from earlier does not stop it,
    // unlike in getByteArrayRegion.
    if (s.checkRegion(Fn::GetStringRegion, target, start, length, buffer)) {
        s.copyChars(target, size_t(start), size_t(length), buffer);
    }
}

jbyteArray JNICALL newByteArray(JNIEnv *env, jsize length) {
    Env::State &s = stateOf(env);
    if (const faults::Kind *kind = enter(s, Fn::NewByteArray)) {
        s.raise(*kind);
        return nullptr;
    }
    // A length of 0 is valid and gives an empty array; new elements are zero, as in Java.
    if (length < 0) {
        s.violate("NewByteArray with a negative length");
        s.throwNew("java.lang.NegativeArraySizeException");
        return nullptr;
    }
    return static_cast<jbyteArray>(
        s.newLocal(s.make(Object::ByteArray, std::string(size_t(length), '\0')), Fn::NewByteArray));
}

jclass JNICALL findClass(JNIEnv *env, const char *name) {
    Env::State &s = stateOf(env);
    const faults::Kind *kind = enter(s, Fn::FindClass, name);
    Globals &g = globals();
    // Holds each caller until the set number of threads has arrived, so that their lookups
    // overlap. With 2 set, the first waits and the second releases both; a thread left alone goes
    // on after one second and does not hang. Arrivals are not reset here, so later calls pass
    // straight through.
    if (g.rendezvousThreads.load() > 0) {
        g.rendezvousArrived.fetch_add(1);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (g.rendezvousArrived.load() < g.rendezvousThreads.load() &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Follows the wait, so a thread whose lookup is going to fail still counts as arrived and does
    // not hold up the others.
    if (kind != nullptr) {
        s.raise(*kind);
        return nullptr;
    }
    Object *found = strcmp(name, "java/lang/String") == 0  ? &g.stringClass
                    : strcmp(name, "java/lang/Error") == 0 ? &g.errorClass
                                                           : nullptr;
    if (found == nullptr) {
        s.violate(std::string("FindClass for an unexpected class ") + name);
        s.throwNew("java.lang.NoClassDefFoundError");
        return nullptr;
    }
    return static_cast<jclass>(s.newLocal(found, Fn::FindClass));
}

jboolean JNICALL isInstanceOf(JNIEnv *env, jobject object, jclass cls) {
    Env::State &s = stateOf(env);
    enter(s, Fn::IsInstanceOf);
    Object *target = s.deref(object, Fn::IsInstanceOf, "object");
    // Both references are resolved before either is judged, so two bad ones give two violations.
    Object *type = s.derefKind(cls, Fn::IsInstanceOf, "class", Object::Class);
    if (target == nullptr || type == nullptr) {
        return JNI_FALSE;
    }
    if (type != &globals().errorClass) {
        s.violate("IsInstanceOf with a class other than java/lang/Error");
        return JNI_FALSE;
    }
    return target->kind == Object::Throwable && isErrorClass(target->bytes) ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL throwThrowable(JNIEnv *env, jthrowable thrown) {
    Env::State &s = stateOf(env);
    enter(s, Fn::Throw);
    Object *target = s.derefKind(thrown, Fn::Throw, "throwable", Object::Throwable);
    if (target == nullptr) {
        return JNI_ERR;
    }
    // The same object becomes pending again, not a copy. The caller's reference stays live and is
    // still its own to delete.
    s.pending = target;
    return JNI_OK;
}

jobject JNICALL newGlobalRef(JNIEnv *env, jobject object) {
    Env::State &s = stateOf(env);
    const faults::Kind *kind = enter(s, Fn::NewGlobalRef);
    Object *target = s.deref(object, Fn::NewGlobalRef, "object");
    if (target == nullptr || kind != nullptr) {
        return nullptr;  // out of memory: a null answer, nothing thrown
    }
    // Strings, arrays and throwables die with their Env, so a global reference to one could be
    // left pointing at nothing.
    if (target->kind != Object::Class) {
        s.violate("NewGlobalRef of something other than a class");
        return nullptr;
    }
    // Classes are process-wide objects here, so a global reference to one
    // outlives the Env that made it.
    Ref *ref = new Ref{true, true, target, Fn::NewGlobalRef, 0, false};
    Globals &g = globals();
    {
        // Registered before the handle is returned, so another thread that receives it finds it in
        // deref().
        std::lock_guard<std::mutex> lock(g.mutex);
        g.refs.insert(ref);
    }
    g.made.fetch_add(1);
    return reinterpret_cast<jobject>(ref);
}

void JNICALL setByteArrayRegion(JNIEnv *env, jbyteArray array, jsize start, jsize length, const jbyte *buffer) {
    Env::State &s = stateOf(env);
    enter(s, Fn::SetByteArrayRegion);
    Object *target = s.derefKind(array, Fn::SetByteArrayRegion, "array", Object::ByteArray);
    if (target == nullptr) {
        return;
    }
    // Follows the same rule as getByteArrayRegion: a refused region leaves the array as it was,
    // and the array never changes size.
    s.checkRegion(Fn::SetByteArrayRegion, target, start, length, buffer);
    if (s.pending == nullptr && length > 0 && buffer != nullptr) {
        memcpy(&target->bytes[size_t(start)], buffer, size_t(length));
    }
}

jobject JNICALL newObjectV(JNIEnv *env, jclass cls, jmethodID method, va_list args) {
    Env::State &s = stateOf(env);
    const faults::Kind *kind = enter(s, Fn::NewObject);
    Object *target = s.derefKind(cls, Fn::NewObject, "class", Object::Class);
    if (target == nullptr) {
        return nullptr;
    }
    if (target != &globals().stringClass ||
        method != reinterpret_cast<jmethodID>(const_cast<Method *>(&stringConstructor))) {
        s.violate("NewObject with something other than the String(byte[]) constructor");
        return nullptr;
    }
    // Read only once the method is known to be String(byte[]): taking a jobject from the arguments
    // of some other signature would be undefined.
    jobject argument = va_arg(args, jobject);
    Object *array = s.derefKind(argument, Fn::NewObject, "constructor argument", Object::ByteArray);
    if (array == nullptr) {
        return nullptr;
    }
    // The armed failure comes after the argument checks, so a wrong array is still reported in a
    // failing call.
    if (kind != nullptr) {
        s.raise(*kind);
        return nullptr;
    }
    // The new string copies the array's bytes and has no entry in `encoded`, so it counts one
    // character per byte.
    return s.newLocal(s.make(Object::String, array->bytes), Fn::NewObject);
}

NATIVEUTILS_JNI_FORWARDERS

// Any other slot: the library called a function this environment does not
// provide. The slot number names it (its index in JNINativeInterface_).
template <size_t Slot>
void JNICALL unexpectedSlot() {
    // Each slot has an instantiation of its own, which is how the function knows its index
    // although it takes no arguments.
    fprintf(stderr, "JNI function in slot %zu of JNINativeInterface_ called; the test environment does not provide it\n",
            Slot);
    // There is no answer to give, since the slot's real signature is unknown here.
    abort();
}

// Counts the table's reserved entries too, so calling through one of those is caught as well.
constexpr size_t kSlots = sizeof(JNINativeInterface_) / sizeof(void *);
static_assert(sizeof(JNINativeInterface_) % sizeof(void *) == 0, "a table of pointers");

// Expands to one assignment per index: slots[0] = &unexpectedSlot<0>, slots[1] =
// &unexpectedSlot<1>, and so on.
template <size_t... Slots>
void fillUnexpected(void (**slots)(), std::index_sequence<Slots...>) {
    ((slots[Slots] = &unexpectedSlot<Slots>), ...);
}

}  // namespace

// Decides by name alone, with no class hierarchy behind it: an Error that is not listed counts as
// an ordinary exception in IsInstanceOf, just as java.lang.IllegalStateException does.
bool isErrorClass(const std::string &name) {
    return name == "java.lang.Error" || name == "java.lang.OutOfMemoryError" ||
           name == "java.lang.NoClassDefFoundError" || name == "java.lang.NoSuchMethodError";
}

Env::Env() : state(new State) {
    void (*slots[kSlots])();
    fillUnexpected(slots, std::make_index_sequence<kSlots>{});
    static_assert(sizeof slots == sizeof(JNINativeInterface_), "one pointer a slot");
    // Every slot first gets the aborting function, and the provided ones are then installed over
    // it; the other way round, this copy would wipe them out. It copies bytes because the table's
    // members all have their own function types.
    memcpy(&state->table, slots, sizeof slots);
    NATIVEUTILS_JNI_INSTALL(&state->table);
    state->jni.functions = &state->table;
}

Env::~Env() = default;

JNIEnv *Env::jni() { return &state->jni; }

jstring Env::newString(const std::string &bytes) {
    // Marked as an argument, so it takes no room in a frame and leaveNative does not report it as
    // a leak.
    return static_cast<jstring>(state->newLocal(state->make(Object::String, bytes), Fn::NewObject, true));
}

jstring Env::newStringEncoded(const std::u16string &chars, const std::string &bytes) {
    Object *string = state->make(Object::String, bytes);
    // From here on GetStringLength and GetStringRegion see `chars`, while getBytes answers
    // `bytes`: a lone surrogate can be one character there and a single '?' here.
    state->encoded[string] = chars;
    return static_cast<jstring>(state->newLocal(string, Fn::NewObject, true));
}

jclass Env::nativeUtilsClass() {
    return static_cast<jclass>(state->newLocal(&globals().nativeUtilsClass, Fn::FindClass, true));
}

std::string Env::bytesOf(jobject string) {
    // A bad reference records a violation and reads as "". The function passed only puts a name in
    // that message; no call is traced.
    Object *object = state->derefKind(string, Fn::NewObject, "string to read", Object::String);
    return object == nullptr ? std::string() : object->bytes;
}

void Env::enterNative() {
    State &s = *state;
    // A call made inside another puts the outer one's counts aside, and leaveNative brings them
    // back.
    if (s.frame != 0) {
        s.outer.push_back({s.frame, s.frameLive, s.frameCapacity, s.framePeak});
    }
    s.frame = ++s.frames;
    s.frameLive = 0;
    s.frameCapacity = kDefaultLocalCapacity;
    s.framePeak = 0;
}

void Env::leaveNative(jobject result) {
    State &s = *state;
    // A null result needs no matching reference.
    bool resultSeen = result == nullptr;
    for (Ref &ref : s.refs) {
        // Arguments made before enterNative belong to an earlier frame, so they stay live after
        // the call.
        if (ref.frame != s.frame || !ref.live) {
            continue;
        }
        if (reinterpret_cast<jobject>(&ref) == result) {
            // Given to the outer frame as an argument, so the reference neither uses that frame's
            // capacity nor is reported when it returns.
            ref.frame = s.outer.empty() ? 0 : s.outer.back().frame;  // handed to the caller
            ref.argument = true;
            resultSeen = true;
            continue;
        }
        // References from GetObjectClass may be left to the frame: they are dropped below like the
        // rest, but not reported.
        if (ref.madeBy != Fn::GetObjectClass && !ref.argument) {
            s.violate(std::string("a local reference made by ") + faults::nameOf(ref.madeBy) +
                      " still live when the native call returned");
        }
        // What the call left behind goes with its frame, so using such a reference later is
        // reported as use of a deleted one.
        ref.live = false;
        --s.live;
    }
    // Also catches a result the call had already deleted, a global reference, and an argument
    // passed straight back.
    if (!resultSeen) {
        s.violate("the native call returned a reference it did not make");
    }
    // The peak is left alone when no outer call is open, so peakFrameLocals() still answers for
    // the call that just ended.
    s.frame = 0;
    s.frameLive = 0;
    if (!s.outer.empty()) {
        s.frame = s.outer.back().frame;
        s.frameLive = s.outer.back().live;
        s.frameCapacity = s.outer.back().capacity;
        s.framePeak = s.outer.back().peak;
        s.outer.pop_back();
    }
}

void Env::arm(const faults::Arming &arming) { state->trigger.arm(arming); }

void Env::disarm() { state->trigger.disarm(); }

void Env::add(const faults::Arming &arming) { state->trigger.add(arming); }

void Env::armIndex(size_t index) {
    faults::Arming arming;
    arming.mode = faults::Arming::Mode::Index;
    arming.index = index;
    arm(arming);
}

const faults::Trigger &Env::trigger() const { return state->trigger; }

const std::vector<faults::Call> &Env::calls() const { return state->trace; }
std::vector<Fn> Env::trace() const { return faults::functionsOf(state->trace); }
void Env::clearTrace() { state->trace.clear(); }
int Env::calls(Fn fn) const { return faults::count(state->trace, fn); }

void Env::setFindClassRendezvous(int threads) {
    // Arrivals go back to zero before the new number is set, so a thread that sees the number does
    // not count old arrivals towards it.
    globals().rendezvousArrived.store(0);
    globals().rendezvousThreads.store(threads);
}

// This and the accessors below read the state directly, past enter(), so a test can use them
// without adding to the trace or using up an armed failure.
bool Env::exceptionPending() const { return state->pending != nullptr; }
std::string Env::pendingExceptionClass() const { return state->pending ? state->pending->bytes : std::string(); }
void Env::clearException() { state->pending = nullptr; }
int Env::describedExceptions() const { return state->described; }
const std::string &Env::described() const { return state->describedText; }
int Env::peakFrameLocals() const { return state->framePeak; }
const std::vector<std::string> &Env::violations() const { return state->violations; }
// Applies to every Env in the process, not just to one.
void Env::abortOnViolation(bool on) { globals().abortOnViolation.store(on); }
// Only ever grows, over all Envs and threads together.
int Env::globalRefsMade() { return globals().made.load(); }

}  // namespace fakejni
