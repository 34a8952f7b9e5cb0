// The real-VM environment: one JVM per process, started with -Xcheck:jni;
// the library's JNI calls seen and failed through the VM's own function
// table (JVMTI), its allocations through the interposed malloc. Only the
// test thread is watched: the JDK's own natives run on other threads too.
#ifndef NATIVEUTILS_TESTS_REAL_VM_H
#define NATIVEUTILS_TESTS_REAL_VM_H

#include "faults.h"

#include <jni.h>

#include <functional>
#include <string>
#include <vector>

namespace realvm {

// Options for the VM from the command line (--jvm-option=...).
void addVmOption(const std::string &option);

class RealVm {
public:
    // Strings are made from UTF-8 (the default charset the tests run under):
    // bytes that are not UTF-8 cannot come out of getBytes.
    static constexpr bool kPlainBytes = false;
    // What a getBytes armed to throw throws.
    static constexpr const char *kThrownByGetBytes = "java.io.UnsupportedEncodingException";
    // The library stays loaded for the whole process: one body cannot start
    // with empty caches again.
    static constexpr bool kFreshLibraryEachBody = false;
    // The VM allocates on the test thread too: only blocks of a known size
    // tell the library's.
    static constexpr bool kSeesOnlyTheLibrarysBlocks = false;
    // The VM does not tell how many local references a frame holds
    // (-Xcheck:jni warns only well beyond its capacity).
    static constexpr bool kCountsLocalReferences = false;

    void setUp();
    void tearDown();

    JNIEnv *jni() { return env_; }
    jclass nativeUtilsClass();
    // A Java string of UTF-16 units, for text UTF-8 cannot carry (an unpaired
    // surrogate, which getBytes writes as '?').
    jstring utf16String(const std::u16string &text);
    // A Java string whose UTF-8 bytes are `bytes`, and the UTF-8 bytes of one.
    jstring string(const std::string &bytes);
    std::string bytesOf(jobject string);

    // A native method call's frame: PushLocalFrame and PopLocalFrame. The
    // result passes to the frame outside; its reference there is returned.
    void enterNative(int capacity = 16);
    jobject leaveNative(jobject result);

    // Recording and arming count the test thread's calls from zero.
    void record();
    void arm(const faults::Arming &arming);
    void stopRecording();
    const std::vector<faults::Call> &calls() const;
    const faults::Trigger &trigger() const;

    // The pending exception's class name, cleared; "" when none is pending.
    std::string takeException();
    // What the library described (printed on standard error) since the
    // last record() or arm().
    std::string described();

    // Runs `call` on the calling thread, attached to the VM for it, in a
    // native frame: the bytes of the string it answers, "(null)" for null.
    std::string callOnThisThread(const std::function<jobject(JNIEnv *)> &call);

    // The VM's -Xcheck:jni warnings since setUp.
    std::vector<std::string> problems();

    // The caches live as long as the library: a test about their first fill
    // needs a process of its own (ctest runs each test alone).
    bool cachesMayBeWarm() const;
    // Runs the body here: the process is the test's own.
    template <typename Body>
    void isolated(Body body) {
        body();
    }
    // The same for a body that answers a status (0: all well).
    template <typename Body>
    int isolatedStatus(Body body) {
        return body();
    }

private:
    JNIEnv *env_ = nullptr;
    std::vector<int> frames_;
};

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

}  // namespace realvm

#endif
