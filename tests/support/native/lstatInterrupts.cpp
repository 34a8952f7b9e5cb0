/*
 * Stands in front of glibc's lstat function to count an armed thread's calls and fail the first of
 * them. arm() resets a per-thread state, which the interposed function reads at each call.
 */
#include "lstatInterrupts.h"

#include "lstatBinding.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>

namespace {

struct ThreadState {
    bool armed = false;
    int interruptionsLeft = 0;
    int calls = 0;
};
thread_local ThreadState state;

}  // namespace

namespace lstatInterrupts {

void arm(int interruptions) { state = ThreadState{true, interruptions, 0}; }
void disarm() { state.armed = false; }
int calls() { return state.calls; }

#if defined(NATIVEUTILS_LXSTAT)
bool available() { return true; }
#else
bool available() { return false; }
#endif

}  // namespace lstatInterrupts

#if defined(NATIVEUTILS_LXSTAT)
extern "C" int NATIVEUTILS_LXSTAT(int version, const char *path, struct stat *status) {
    using Lxstat = int (*)(int, const char *, struct stat *);
    // RTLD_NEXT searches only the objects after this one; an ordinary lookup could find this very
    // function and recurse without end.
    static const Lxstat real =
        reinterpret_cast<Lxstat>(dlvsym(RTLD_NEXT, NATIVEUTILS_LXSTAT_NAME, NATIVEUTILS_LXSTAT_VERSION));
    if (state.armed) {
        // After arm(2) and three calls, two have failed, the third has reached glibc and calls()
        // is 3.
        ++state.calls;
        if (state.interruptionsLeft > 0) {
            --state.interruptionsLeft;
            errno = EINTR;
            return -1;
        }
    }
    return real(version, path, status);
}
#endif
