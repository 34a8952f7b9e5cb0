// One JVM embedded in this process, started once: the real-VM tests and
// the native benchmark both start it here. Everything the VM prints through
// its output hook (the -Xcheck:jni warnings included) is kept for checks and
// passed on to the stream it was meant for.
#ifndef NATIVEUTILS_TESTS_EMBEDDED_VM_H
#define NATIVEUTILS_TESTS_EMBEDDED_VM_H

#include <jni.h>

#include <string>
#include <vector>

namespace embeddedVm {

struct Options {
    bool checkJni = true;
    std::string classPath;    // empty: none
    std::string libraryPath;  // -Dnativeutils.library.path; empty: none
    std::vector<std::string> extra;
};

// Starts the VM on the first call (later calls return the same
// environment); aborts when it cannot be created.
JNIEnv *start(const Options &options);
JavaVM *vm();
void destroy();

std::string output();
void clearOutput();

// Options given as words in one text (an environment variable's value).
std::vector<std::string> words(const char *text);

}  // namespace embeddedVm

#endif
