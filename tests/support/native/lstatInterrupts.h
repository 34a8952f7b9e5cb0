// Interrupted lstat calls on the calling thread: the executable defines the
// symbol the library binds its lstat to (lstatBinding.h: __lxstat@GLIBC_2.2.5 on x86-64) and
// forwards to glibc's, failing the armed number of calls with EINTR first.
// Only the armed thread is touched: the VM's own calls pass unseen. The
// executable must export the symbol (ENABLE_EXPORTS).
#ifndef NATIVEUTILS_TESTS_LSTAT_INTERRUPTS_H
#define NATIVEUTILS_TESTS_LSTAT_INTERRUPTS_H

namespace lstatInterrupts {

// Whether this processor's lstat can be interrupted here.
bool available();
// From now on this thread's lstat calls are counted, and the first
// `interruptions` of them fail with EINTR.
void arm(int interruptions);
void disarm();
// This thread's lstat calls since arm, interrupted or not.
int calls();

}  // namespace lstatInterrupts

#endif
