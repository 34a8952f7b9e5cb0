/*
 * Lists the JNI failures a test can inject and decides, call by call, when one strikes. arm loads
 * a Trigger with one failure and, where its row asks for it, a companion; strike is then to be
 * told of each JNI call in order and returns the row to act on, or null to let the call through.
 * An armed failure strikes at most once, and struck_ keeps the hits for hit and struckCalls. count
 * and functionsOf read a list of calls instead.
 */
#include "faults.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace faults {

const char *nameOf(Fn fn) {
#define NATIVEUTILS_FAULTS_NAME(Name, ...) \
    case Fn::Name:                         \
        return #Name;
    switch (fn) { NATIVEUTILS_JNI_FUNCTIONS(NATIVEUTILS_FAULTS_NAME, NATIVEUTILS_FAULTS_NAME) }
#undef NATIVEUTILS_FAULTS_NAME
    return "?";
}

// Order matters: kindFor takes the first row that fits, so GetBytesThrows must precede
// GetBytesThrowsError. The rows are static, so pointers to them stay valid.
const std::vector<Kind> &kinds() {
    // EnsureLocalCapacity is the first call of both conversions; its row
    // stands for both (inNativeChars only names where a test arms it).
    static const std::vector<Kind> rows = {
        {"EnsureLocalCapacity", Fn::EnsureLocalCapacity, nullptr, How::Refuse, "java.lang.OutOfMemoryError", true, nullptr},
        {"GetBytesLookup", Fn::GetMethodID, "getBytes", How::Refuse, "java.lang.NoSuchMethodError", true, nullptr},
        {"GetBytesThrows", Fn::CallObjectMethod, nullptr, How::Throw, "", true, nullptr},
        // getBytes raises an Error of the VM, as it does with the heap full.
        {"GetBytesThrowsError", Fn::CallObjectMethod, nullptr, How::Refuse, "java.lang.OutOfMemoryError", true, nullptr},
        // getBytes throws its own exception, then looking up the Error class fails.
        {"ErrorClassLookup", Fn::FindClass, "java/lang/Error", How::Refuse, "java.lang.OutOfMemoryError", true,
         "GetBytesThrows"},
        {"MallocAfterGetBytes", Fn::CallObjectMethod, nullptr, How::RefuseCopy, "", true, nullptr},
        {"NewByteArray", Fn::NewByteArray, nullptr, How::Refuse, "java.lang.OutOfMemoryError", false, nullptr},
        {"FindStringClass", Fn::FindClass, "java/lang/String", How::Refuse, "java.lang.NoClassDefFoundError", false,
         nullptr},
        // HotSpot answers an exhausted handle table with null and raises nothing.
        {"NewGlobalRef", Fn::NewGlobalRef, nullptr, How::Refuse, "", false, nullptr},
        {"ConstructorLookup", Fn::GetMethodID, "<init>", How::Refuse, "java.lang.NoSuchMethodError", false, nullptr},
        {"NewObject", Fn::NewObject, nullptr, How::Refuse, "java.lang.OutOfMemoryError", false, nullptr},
    };
    return rows;
}

const Kind &kind(const char *name) {
    for (const Kind &row : kinds()) {
        if (strcmp(row.name, name) == 0) {
            return row;
        }
    }
    fprintf(stderr, "no kind of failure named %s\n", name);
    abort();
}

namespace {

bool matches(const Kind &row, Fn fn, const char *lookup) {
    // A row without a lookup fits every call of its function; one with a lookup needs the same
    // name, so FindClass of java/lang/Error fits ErrorClassLookup and not FindStringClass.
    return row.fn == fn && (row.lookup == nullptr || (lookup != nullptr && strcmp(row.lookup, lookup) == 0));
}

}  // namespace

const Kind *kindFor(Fn fn, const char *lookup) {
    for (const Kind &row : kinds()) {
        // The copy's malloc is not a JNI call: failing a call in turn throws.
        if (row.how != How::RefuseCopy && matches(row, fn, lookup)) {
            return &row;
        }
    }
    return nullptr;
}

int count(const std::vector<Call> &calls, Fn fn, const char *lookup) {
    int found = 0;
    for (const Call &call : calls) {
        found += call.fn == fn && (lookup == nullptr || call.lookup == lookup) ? 1 : 0;
    }
    return found;
}

std::vector<Fn> functionsOf(const std::vector<Call> &calls) {
    std::vector<Fn> fns;
    for (const Call &call : calls) {
        fns.push_back(call.fn);
    }
    return fns;
}

void Trigger::arm(const Arming &arming) {
    armed_.clear();
    seen_ = 0;
    struck_.clear();
    add(arming);
    // ErrorClassLookup brings GetBytesThrows along, since the lookup it fails comes after that
    // exception. The companion's own companion would not be followed. A Named arming must have
    // named set.
    if (arming.mode == Arming::Mode::Named && arming.named->with != nullptr) {
        Arming along;
        along.mode = Arming::Mode::Named;
        along.named = &kind(arming.named->with);
        add(along);
    }
}

void Trigger::add(const Arming &arming) {
    if (arming.mode != Arming::Mode::None) {
        armed_.push_back({arming, 0});
    }
}

const Kind *Trigger::strike(Fn fn, const char *lookup) {
    // Each call takes an index from 0, whether or not anything is armed; arm starts the numbering
    // again.
    const size_t index = seen_++;
    for (size_t i = 0; i < armed_.size(); ++i) {
        Active &active = armed_[i];
        const Kind *result = nullptr;
        if (active.arming.mode == Arming::Mode::Named) {
            if (!matches(*active.arming.named, fn, lookup)) {
                continue;
            }
            // With skip 2, two fitting calls pass and the third strikes; other armed failures
            // still get their look at a skipped call.
            if (active.skipped < active.arming.skip) {
                ++active.skipped;
                continue;
            }
            result = active.arming.named;
        } else {
            if (index != active.arming.index) {
                continue;
            }
            // A call chosen by its position fails as the arming's own kind, or else as the first
            // row that fits; a function with no row gives null.
            result = active.arming.named != nullptr ? active.arming.named : kindFor(fn, lookup);
            if (result != nullptr && result->how == How::Throw && active.arming.errorsOfTheVm) {
                result = &kind("GetBytesThrowsError");
            }
        }
        // Erasing invalidates active, so result is taken before. A position whose call has no row
        // is used up too, but not recorded as a hit.
        armed_.erase(armed_.begin() + long(i));
        if (result != nullptr) {
            struck_.push_back({fn, result});
        }
        return result;
    }
    return nullptr;
}

bool Trigger::hit(const Kind &kind) const {
    for (const Hit &hit : struck_) {
        // A copy of a row counts as well, because names are compared when addresses differ.
        if (hit.kind == &kind || strcmp(hit.kind->name, kind.name) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<Fn> Trigger::struckCalls() const {
    std::vector<Fn> fns;
    for (const Hit &hit : struck_) {
        fns.push_back(hit.fn);
    }
    return fns;
}

}  // namespace faults
