// The fault model both environments share: the JNI functions the library
// calls, and for each the way a virtual machine makes it fail. A test either
// arms one named fault ("the first getBytes lookup fails"), or records the
// calls an entry makes and then fails each in turn with its function's kind
// of failure. A new kind of failure is one row in kinds().
#ifndef NATIVEUTILS_TESTS_FAULTS_H
#define NATIVEUTILS_TESTS_FAULTS_H

#include "jniFunctions.h"

#include <stddef.h>

#include <ostream>
#include <string>
#include <vector>

namespace faults {

// Every JNI function the library calls (a variadic one and its va_list
// form are one function here).
#define NATIVEUTILS_FAULTS_FN(Name, ...) Name,
enum class Fn { NATIVEUTILS_JNI_FUNCTIONS(NATIVEUTILS_FAULTS_FN, NATIVEUTILS_FAULTS_FN) };
#undef NATIVEUTILS_FAULTS_FN
const char *nameOf(Fn fn);
inline void PrintTo(Fn fn, std::ostream *out) { *out << nameOf(fn); }

// How an armed call goes wrong.
enum class How {
    Refuse,      // the VM cannot do the work: a null or negative answer, `raises` pending
    Throw,       // the Java code the call runs (getBytes) throws an ordinary exception
    RefuseCopy,  // the call works; the malloc of the native copy that follows is refused
};

struct Kind {
    const char *name;
    Fn fn;
    const char *lookup;  // the method or class looked up (GetMethodID, FindClass); nullptr: any
    How how;
    const char *raises;  // the exception class left pending ("" for none)
    bool inNativeChars;  // the failing call belongs to getNativeChars (else getJstring)
    const char *with;    // another kind armed with this one, to bring its call about; nullptr: none
};

// Every kind of failure, one row each.
const std::vector<Kind> &kinds();
const Kind &kind(const char *name);
inline void PrintTo(const Kind &kind, std::ostream *out) { *out << kind.name; }

// The kind of failure a VM gives for a call of `fn` (looking up `lookup`);
// nullptr when the call cannot fail for valid arguments.
const Kind *kindFor(Fn fn, const char *lookup);

// One JNI call an environment saw while recording: the function, what it
// looked up (GetMethodID's name, FindClass's class) and, for getBytes
// (CallObjectMethod), the string it was called on.
struct Call {
    Fn fn;
    std::string lookup;
    const void *receiver;
};
// Calls of `fn` in a recording (looking up `lookup`, unless null).
int count(const std::vector<Call> &calls, Fn fn, const char *lookup = nullptr);
std::vector<Fn> functionsOf(const std::vector<Call> &calls);

// What an environment is asked to fail: nothing, the first call of a named
// kind after `skip` matching ones, or the index-th call it sees (counted
// from the arming), with the kind given or else its function's own.
struct Arming {
    enum class Mode { None, Named, Index } mode = Mode::None;
    const Kind *named = nullptr;
    int skip = 0;
    size_t index = 0;
    // Index mode: Java code the call runs fails with an Error of the VM
    // (GetBytesThrowsError) rather than with an exception of its own.
    bool errorsOfTheVm = false;
};

// Counts the calls an environment sees while armed and decides which ones
// fail; environments call strike() once for each JNI call they intercept.
// Several armings may be active; each fails at most one call.
class Trigger {
public:
    // Replaces what was armed (a named kind brings its `with` along).
    void arm(const Arming &arming);
    // Arms one more, counted from the same start.
    void add(const Arming &arming);
    void disarm() { armed_.clear(); }
    // The kind of failure for this call, or nullptr to let it work.
    const Kind *strike(Fn fn, const char *lookup);
    bool struck() const { return !struck_.empty(); }
    // Whether a call failed with this kind.
    bool hit(const Kind &kind) const;
    // The first failure: its kind and function.
    const Kind *struckKind() const { return struck_.empty() ? nullptr : struck_.front().kind; }
    Fn struckAt() const { return struck_.empty() ? Fn::EnsureLocalCapacity : struck_.front().fn; }
    // Every function that failed, in order.
    std::vector<Fn> struckCalls() const;

private:
    struct Active {
        Arming arming;
        int skipped;
    };
    struct Hit {
        Fn fn;
        const Kind *kind;
    };
    std::vector<Active> armed_;
    size_t seen_ = 0;
    std::vector<Hit> struck_;
};

}  // namespace faults

#endif
