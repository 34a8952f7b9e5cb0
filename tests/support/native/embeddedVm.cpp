/*
 * Creates the process's VM from the caller's options and keeps a copy of what it prints. start
 * turns Options into VM options, adds vmPrintf as the print hook and stores the VM and its
 * environment for later calls. The hook appends to one shared text, guarded by outputLock, which
 * output copies and clearOutput empties.
 */
#include "embeddedVm.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>

namespace embeddedVm {
namespace {

JavaVM *theVm = nullptr;
JNIEnv *mainEnv = nullptr;
std::mutex outputLock;
std::string printed;

jint JNICALL vmPrintf(FILE *stream, const char *format, va_list args) {
    char text[4096];
    va_list copy;
    // vsnprintf uses up the list it reads, so it works on a copy and args is left for vfprintf.
    va_copy(copy, args);
    int length = vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    {
        std::lock_guard<std::mutex> guard(outputLock);
        // text holds at most 4095 characters: a longer message is cut here but goes to the stream
        // whole.
        printed.append(text);
    }
    return vfprintf(stream, format, args) < 0 ? -1 : length;
}

}  // namespace

JNIEnv *start(const Options &options) {
    if (theVm != nullptr) {
        // Options given to a later call are ignored. This JNIEnv is valid only on the thread that
        // created the VM.
        return mainEnv;
    }
    std::vector<std::string> strings;
    if (options.checkJni) {
        strings.push_back("-Xcheck:jni");
    }
    if (!options.classPath.empty()) {
        strings.push_back("-Djava.class.path=" + options.classPath);
    }
    if (!options.libraryPath.empty()) {
        strings.push_back("-Dnativeutils.library.path=" + options.libraryPath);
    }
    strings.insert(strings.end(), options.extra.begin(), options.extra.end());
    std::vector<JavaVMOption> vmOptions;
    // Pointers into the strings are taken only once the list is complete, since growing it could
    // move them.
    for (std::string &option : strings) {
        vmOptions.push_back({&option[0], nullptr});
    }
    vmOptions.push_back({const_cast<char *>("vfprintf"), reinterpret_cast<void *>(vmPrintf)});
    JavaVMInitArgs args;
    args.version = JNI_VERSION_10;
    args.nOptions = jint(vmOptions.size());
    args.options = vmOptions.data();
    // An option the VM does not know makes creation fail, and so aborts.
    args.ignoreUnrecognized = JNI_FALSE;
    void *created = nullptr;
    if (JNI_CreateJavaVM(&theVm, &created, &args) != JNI_OK) {
        fprintf(stderr, "JNI_CreateJavaVM failed\n");
        abort();
    }
    mainEnv = static_cast<JNIEnv *>(created);
    return mainEnv;
}

JavaVM *vm() { return theVm; }

void destroy() {
    if (theVm != nullptr) {
        theVm->DestroyJavaVM();
        theVm = nullptr;
    }
}

std::string output() {
    std::lock_guard<std::mutex> guard(outputLock);
    return printed;
}

void clearOutput() {
    std::lock_guard<std::mutex> guard(outputLock);
    printed.clear();
}

std::vector<std::string> words(const char *text) {
    std::vector<std::string> found;
    if (text == nullptr) {
        return found;
    }
    std::string all(text);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(' ', at);
        if (end == std::string::npos) {
            end = all.size();
        }
        if (end > at) {
            found.push_back(all.substr(at, end - at));
        }
        at = end + 1;
    }
    return found;
}

}  // namespace embeddedVm
