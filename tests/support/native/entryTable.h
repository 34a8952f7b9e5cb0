// The library's JNI entries, one row each. Every harness calls the
// entries through this table, the exports check compares it with the built
// library and the Java class, and the native benchmark measures each row.
// A new method is one row here (tests/README.md says what else asks for it).
#ifndef NATIVEUTILS_TESTS_ENTRY_TABLE_H
#define NATIVEUTILS_TESTS_ENTRY_TABLE_H

#include <jni.h>

#include <ostream>
#include <string>
#include <vector>

namespace entries {

// What an entry answered: a reference (a jstring, possibly null) or a number
// (jint, jlong or jboolean widened).
struct Value {
    bool isReference = false;
    jobject reference = nullptr;
    long long number = 0;
    bool operator==(const Value &other) const {
        return isReference == other.isReference && reference == other.reference && number == other.number;
    }
};
Value number(long long value);
Value reference(jobject value);
inline Value nullReference() { return reference(nullptr); }

// The Java arguments of one call, in the Java order: up to two Strings and
// one int.
struct Arguments {
    jstring first = nullptr;
    jstring second = nullptr;
    jint mask = 0;
};

struct Entry {
    const char *name;        // the Java method
    const char *descriptor;  // its JNI descriptor
    int strings;             // String parameters
    bool hasFailure;         // false: the entry cannot fail
    Value failure;           // the failure result (0 where it has none)
    // The paths of a call that succeeds on a scratch tree (names inside the
    // tree unless absolute): the strings, in Java order.
    const char *paths[2];
    // Calls the exported function as the VM would.
    Value (*call)(JNIEnv *env, jclass type, const Arguments &arguments);
    // What that call answers on the scratch tree at `tree`, as text: a
    // number, null, or a string's bytes in double quotes. setUmask is given
    // the mask in force.
    std::string (*expected)(const std::string &tree);
};

const std::vector<Entry> &table();
inline void PrintTo(const Entry &entry, std::ostream *out) { *out << entry.name; }
// The row of a Java method; aborts for a name not in the table.
const Entry &named(const std::string &name);
// The exported symbol of an entry.
std::string symbolOf(const Entry &entry);
// Whether the answer is the entry's failure result.
bool isFailure(const Entry &entry, const Value &value);

}  // namespace entries

#endif
