// Native helpers for com.qel.yoz.common.core.utils.NativeUtils: link
// kinds and targets, free space, symbolic-link creation, the umask, the
// administrator check and group names.

#include "nativeUtils.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "lstatBinding.h"
#include "nativeUtilsInternal.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <stdint.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#define NATIVEUTILS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// JNI identifiers, looked up on first use and kept for the life of the
// library. java.lang.String is never unloaded, so they never go stale.
std::atomic<jmethodID> methodID{nullptr};
std::atomic<jclass> classString{nullptr};
std::atomic<jmethodID> constructorID{nullptr};

// ARMv5 (armel) has no atomic instructions: there the loads and stores are
// plain words fenced by libgcc's barrier (the kernel's helper), which the
// compiler only calls "sometimes lock-free".
#if !(defined(__arm__) && __ARM_ARCH < 6)
static_assert(std::atomic<jmethodID>::is_always_lock_free, "caches must be plain words");
static_assert(std::atomic<jclass>::is_always_lock_free, "caches must be plain words");
#endif

struct FreeDeleter {
    void operator()(char *chars) const { free(chars); }
};
using NativeString = std::unique_ptr<char, FreeDeleter>;

// A 32-bit build without 64-bit file offsets fails with EOVERFLOW on large
// file systems and on inode numbers past 32 bits.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8 && sizeof(fsblkcnt_t) == 8,
              "build with -D_FILE_OFFSET_BITS=64");

// lstat became a glibc symbol of its own only in 2.33; earlier releases
// reach it through __lxstat (__lxstat64 where struct stat with 64-bit file
// offsets is not the plain one: 32-bit processors and MIPS n64), which later
// ones keep exporting for old binaries. Binding to the oldest version of it
// keeps the library loadable on every glibc since 2.17 (or since the
// processor's first one); the kernel sees the same call either way. The
// build writes the platform's binding into lstatBinding.h (from
// cmake/platforms.txt); a platform whose first C library already had lstat
// (loongarch64, musl) calls it.
#if defined(NATIVEUTILS_LXSTAT)
// With 64-bit file offsets struct stat is the layout __lxstat64 fills.
extern "C" int NATIVEUTILS_LXSTAT(int version, const char *path, struct stat *status);
__asm__(NATIVEUTILS_LXSTAT_SYMVER);
inline int lstatPath(const char *path, struct stat *status) {
    return NATIVEUTILS_LXSTAT(NATIVEUTILS_STAT_VERSION, path, status);
}
#else
inline int lstatPath(const char *path, struct stat *status) {
    return lstat(path, status);
}
#endif

// --- String bridge ---------------------------------------------------------

// What "getBytes" threw: an Error (out of memory, a stack overflow) is the
// virtual machine's and stays pending for the Java caller; any other
// exception is the string's own failure, described on stderr and cleared.
// No JNI call allowed with an exception pending tells its class, so it is
// taken off, examined and put back.
void describeAndClearUnlessError(JNIEnv *env, jthrowable thrown) {
    env->ExceptionClear();
    jclass errorClass = env->FindClass("java/lang/Error");
    if (errorClass == nullptr) {
        // Out of memory or stack again: what FindClass raised stays pending.
        env->DeleteLocalRef(thrown);
        return;
    }
    bool isError = env->IsInstanceOf(thrown, errorClass) == JNI_TRUE;
    env->DeleteLocalRef(errorClass);
    env->Throw(thrown);
    env->DeleteLocalRef(thrown);
    if (!isError) {
        env->ExceptionDescribe();  // prints to stderr and clears it
    }
}

// getNativeChars with the byte count, for callers that need to know about
// zero bytes inside the string.
char *copyStringBytes(JNIEnv *env, jstring string, size_t *length) {
    if (string == nullptr) {
        return nullptr;
    }
    if (env->EnsureLocalCapacity(2) != 0) {
        return nullptr;
    }
    jclass stringClass = env->GetObjectClass(string);
    jmethodID getBytes = methodID.load(std::memory_order_acquire);
    if (getBytes == nullptr) {
        getBytes = env->GetMethodID(stringClass, "getBytes", "()[B");
        if (getBytes == nullptr) {
            return nullptr;
        }
        methodID.store(getBytes, std::memory_order_release);
    }
    // Unless getBytes throws, the class reference stays: the VM drops it
    // when the native method returns.
    jbyteArray bytes = static_cast<jbyteArray>(env->CallObjectMethod(string, getBytes));
    char *chars = nullptr;
    jthrowable thrown = env->ExceptionOccurred();
    if (thrown != nullptr) {
        // Room for the Error class within the two references ensured.
        env->DeleteLocalRef(stringClass);
        describeAndClearUnlessError(env, thrown);
    } else {
        jsize count = env->GetArrayLength(bytes);
        chars = static_cast<char *>(malloc(size_t(count) + 1));
        if (chars != nullptr) {
            env->GetByteArrayRegion(bytes, 0, count, reinterpret_cast<jbyte *>(chars));
            chars[count] = '\0';
            *length = size_t(count);
        }
    }
    env->DeleteLocalRef(bytes);
    return chars;
}

// How many times a byte occurs; memchr answers at once for one that is absent.
size_t countByte(const char *bytes, size_t length, char wanted) {
    size_t count = 0;
    const char *end = bytes + length;
    for (const char *at = static_cast<const char *>(memchr(bytes, wanted, length)); at != nullptr;
         at = static_cast<const char *>(memchr(at + 1, wanted, size_t(end - at - 1)))) {
        ++count;
    }
    return count;
}

// The characters are read in pieces this size: a native method may count on
// only a few pages of stack.
constexpr jsize kCharsAtOnce = 128;

// Whether the string holds fewer '?' characters than its bytes hold '?':
// the charset put '?' for characters it cannot carry. Counting stops once
// the characters hold as many as the bytes.
bool charactersWereReplaced(JNIEnv *env, jstring string, size_t marksInBytes) {
    jsize length = env->GetStringLength(string);
    jchar chars[kCharsAtOnce];
    size_t marks = 0;
    for (jsize start = 0; start < length && marks < marksInBytes; start += kCharsAtOnce) {
        jsize count = length - start < kCharsAtOnce ? length - start : kCharsAtOnce;
        env->GetStringRegion(string, start, count, chars);
        for (jsize i = 0; i < count; i++) {
            marks += chars[i] == u'?' ? 1 : 0;
        }
    }
    return marks < marksInBytes;
}

// A path for a system call. A string holding a zero byte is refused: the
// kernel would see only the text before it, another path than the caller's.
// So is one whose conversion replaced characters the default charset cannot
// carry: its bytes name another path too. The characters are read only when
// the bytes hold a '?'.
char *getNativePath(JNIEnv *env, jstring path) {
    size_t length = 0;
    char *chars = copyStringBytes(env, path, &length);
    if (chars == nullptr) {
        return nullptr;
    }
    if (memchr(chars, '\0', length) != nullptr) {
        free(chars);
        return nullptr;
    }
    size_t marks = countByte(chars, length, '?');
    if (marks > 0 && charactersWereReplaced(env, path, marks)) {
        free(chars);
        return nullptr;
    }
    return chars;
}

jclass stringClassOf(JNIEnv *env) {
    jclass cached = classString.load(std::memory_order_acquire);
    if (cached != nullptr) {
        return cached;
    }
    jclass local = env->FindClass("java/lang/String");
    if (local == nullptr) {
        return nullptr;
    }
    // Threads racing the first fill each store a global reference of their
    // own; the losers' references stay alive, a bounded cost.
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    if (global != nullptr) {
        classString.store(global, std::memory_order_release);
    }
    env->DeleteLocalRef(local);
    return global;
}

jmethodID stringConstructorOf(JNIEnv *env, jclass stringClass) {
    jmethodID cached = constructorID.load(std::memory_order_acquire);
    if (cached != nullptr) {
        return cached;
    }
    jmethodID constructor = env->GetMethodID(stringClass, "<init>", "([B)V");
    if (constructor != nullptr) {
        constructorID.store(constructor, std::memory_order_release);
    }
    return constructor;
}

}  // namespace

NATIVEUTILS_EXPORT char *getNativeChars(JNIEnv *env, jstring string) {
    size_t length = 0;
    return copyStringBytes(env, string, &length);
}

NATIVEUTILS_EXPORT jstring getJstring(JNIEnv *env, const char *chars) {
    if (env->EnsureLocalCapacity(2) != 0) {
        return nullptr;
    }
    size_t length = strlen(chars);
    if (length > size_t(INT32_MAX)) {
        return nullptr;  // no Java array holds that many bytes
    }
    jsize count = jsize(length);
    jbyteArray bytes = env->NewByteArray(count);
    if (bytes == nullptr) {
        return nullptr;
    }
    jstring string = nullptr;
    jclass stringClass = stringClassOf(env);
    if (stringClass != nullptr) {
        jmethodID constructor = stringConstructorOf(env, stringClass);
        if (constructor != nullptr) {
            env->SetByteArrayRegion(bytes, 0, count, reinterpret_cast<const jbyte *>(chars));
            string = static_cast<jstring>(env->NewObject(stringClass, constructor, bytes));
        }
    }
    env->DeleteLocalRef(bytes);
    return string;
}

// --- Link kinds and targets ----------------------------------------------

namespace {

enum class Parent { Found, NotExamined, NoMemory };

// The status of the directory that the system reaches by adding ".." to
// the path as a last component.
Parent lstatParent(const char *path, struct stat *status) {
    size_t length = strlen(path);
    char *parent = static_cast<char *>(malloc(length + 4));
    if (parent == nullptr) {
        return Parent::NoMemory;
    }
    memcpy(parent, path, length);
    if (length > 0 && path[length - 1] == '/') {
        memcpy(parent + length, "..", 3);
    } else {
        memcpy(parent + length, "/..", 4);
    }
    int result = lstatPath(parent, status);
    free(parent);
    return result == 0 ? Parent::Found : Parent::NotExamined;
}

// The kernel's statx record, as far as it is read here; old C libraries
// have neither the call nor the structure, so both are the kernel's own.
struct KernelStatx {
    uint32_t mask;
    uint32_t blockSize;
    uint64_t attributes;
    uint32_t links;
    uint32_t uid;
    uint32_t gid;
    uint16_t mode;
    uint16_t spare0;
    uint64_t inode;
    uint64_t size;
    uint64_t blocks;
    uint64_t attributesMask;
    uint64_t rest[24];
};
static_assert(sizeof(KernelStatx) == 256 && offsetof(KernelStatx, attributesMask) == 56, "the kernel's statx layout");
constexpr uint64_t kMountRootAttribute = 0x2000;  // STATX_ATTR_MOUNT_ROOT
constexpr int kStatxNoAutomount = 0x800;           // AT_NO_AUTOMOUNT, which lstat implies

enum class MountRoot { Yes, No, Unknown };

// Whether the directory is the root of a mount, as the kernel marks it
// (Linux 5.8 and later); Unknown on older kernels and when statx fails.
// The mark tells a bind mount's root too, so it only decides where the
// devices cannot.
MountRoot mountRootMark(const char *path) {
    KernelStatx status;
    if (syscall(__NR_statx, long(AT_FDCWD), path, long(AT_SYMLINK_NOFOLLOW | kStatxNoAutomount), 0L, &status) != 0 ||
        (status.attributesMask & kMountRootAttribute) == 0) {
        return MountRoot::Unknown;
    }
    return (status.attributes & kMountRootAttribute) != 0 ? MountRoot::Yes : MountRoot::No;
}

// Whether a directory is the process's root directory, spelled otherwise than "/".
bool isRootDirectory(const struct stat &status) {
    struct stat root;
    return lstatPath("/", &root) == 0 && root.st_dev == status.st_dev && root.st_ino == status.st_ino;
}

}  // namespace

NATIVEUTILS_EXPORT int GetLinkType(const char *path) {
    if (path == nullptr) {
        return NATIVEUTILS_NOT_A_LINK;
    }
    struct stat status;
    if (lstatPath(path, &status) != 0) {
        return NATIVEUTILS_NOT_A_LINK;
    }
    if (S_ISLNK(status.st_mode)) {
        return NATIVEUTILS_SYMBOLIC_LINK;
    }
    if (!S_ISDIR(status.st_mode)) {
        return NATIVEUTILS_NOT_A_LINK;
    }
    if (strcmp(path, "/") == 0) {
        return NATIVEUTILS_MOUNT_POINT;
    }
    struct stat parent;
    switch (lstatParent(path, &parent)) {
    case Parent::NoMemory:
        return NATIVEUTILS_NOT_A_LINK;
    case Parent::NotExamined:
        // ".." of a directory this process may not search, or a path too
        // long with "/.." added: only the kernel's mark can tell.
        return mountRootMark(path) == MountRoot::Yes ? NATIVEUTILS_MOUNT_POINT : NATIVEUTILS_NOT_A_LINK;
    case Parent::Found:
        break;
    }
    if (parent.st_dev != status.st_dev) {
        return NATIVEUTILS_MOUNT_POINT;
    }
    if (parent.st_ino == status.st_ino) {
        // Its own parent: the root, however spelled, or a directory of a
        // file system that repeats its root's inode number (FUSE can).
        if (mountRootMark(path) == MountRoot::No && !isRootDirectory(status)) {
            return NATIVEUTILS_NOT_A_LINK;
        }
        return NATIVEUTILS_MOUNT_POINT;
    }
    return NATIVEUTILS_NOT_A_LINK;
}

NATIVEUTILS_EXPORT char *GetLinkTarget(const char *path) {
    if (GetLinkType(path) != NATIVEUTILS_SYMBOLIC_LINK) {
        return nullptr;
    }
    char target[PATH_MAX];
    ssize_t length = readlink(path, target, sizeof target);
    // Linux stores at most PATH_MAX - 1 bytes; a full buffer may hold a cut target.
    if (length < 0 || size_t(length) >= sizeof target) {
        return nullptr;
    }
    target[length] = '\0';
    return strdup(target);
}

// --- File-system operations ------------------------------------------------

namespace {

jlong freeSpaceOf(const char *path) {
    struct statvfs fileSystem;
    if (statvfs(path, &fileSystem) != 0) {
        return -1;
    }
    return nativeutils::freeBytes(fileSystem.f_frsize, fileSystem.f_bavail);
}

}  // namespace

// --- Process identity ------------------------------------------------------

namespace {

// Reads the mask from the thread's status file, which, unlike umask(),
// leaves it in force while reading.
bool readUmaskFromProc(mode_t *mask) {
    int fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // "Name:" (at most 64 bytes escaped) then "Umask:" come first.
    char text[256];
    ssize_t length = read(fd, text, sizeof text);
    close(fd);
    return length > 0 && nativeutils::parseUmaskLine(text, size_t(length), mask);
}

// umask() reads the mask only by replacing it. Where the status file
// cannot be read (no /proc, or no descriptor left), getUmask replaces it
// for an instant, and that pair must never interleave with another one or
// with setUmask, or a mask nobody set stays in force. One lock orders them.
//
// The lock word is a futex: 0 while free, else the holder's thread ID, with
// kWaiters set while a thread may sleep on it. A waiter sleeps in the
// kernel and never spins: a real-time waiter spinning on its holder's
// processor would never let the holder run again. Where the kernel offers
// priority inheritance, the holder runs meanwhile at its highest waiter's
// priority; where it does not (kernels built without it, emulators that
// answer ENOSYS), a plain wait and wake on the same word serves. The raw
// system call needs nothing beyond the C library, and no timeout is passed,
// so the old call serves 32-bit processors too.
std::atomic<uint32_t> umaskLock{0};

// The kernel's futex interface, which not every C library's headers carry.
constexpr int kFutexWait = 0;
constexpr int kFutexWake = 1;
constexpr int kFutexLockPi = 6;
constexpr int kFutexUnlockPi = 7;
constexpr int kFutexPrivate = 128;
constexpr uint32_t kWaiters = 0x80000000u;
constexpr uint32_t kOwnerMask = 0x3fffffffu;

long futex(std::atomic<uint32_t> *word, int operation, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), operation | kFutexPrivate, value, nullptr,
                   nullptr, 0);
}

uint32_t ownThreadId() { return uint32_t(syscall(SYS_gettid)); }

// How waiters sleep, found out before the first one does: a holder that
// sees kWaiters must know which kind of waiter set it.
enum class WaitKind : int { Unknown, Inheriting, Plain };
std::atomic<WaitKind> umaskWaitKind{WaitKind::Unknown};

WaitKind waitKindOfThisKernel() {
    WaitKind kind = umaskWaitKind.load(std::memory_order_acquire);
    if (kind == WaitKind::Unknown) {
        // Letting go of an inheriting lock that this thread holds on a word
        // of its own, with nobody waiting, only clears the word.
        std::atomic<uint32_t> probe{ownThreadId()};
        kind = futex(&probe, kFutexUnlockPi, 0) == 0 ? WaitKind::Inheriting : WaitKind::Plain;
        umaskWaitKind.store(kind, std::memory_order_release);
    }
    return kind;
}

// Whether `owner` is a thread of this process. A child forked while another
// thread of its parent held the lock inherits the word with that thread's
// ID, and no thread of the child will ever let go of it.
bool isThreadOfThisProcess(uint32_t owner) {
    return syscall(SYS_tgkill, getpid(), pid_t(owner), 0) == 0 || errno != ESRCH;
}

// Even while no replacing read is under way; each one adds 1 before it
// replaces the mask and 1 after it put it back, so that a reading of the
// status file can tell that it may have seen the stand-in.
std::atomic<unsigned> umaskReplacements{0};

// Takes the word over from a holder that is no thread of this process. A
// replacing read that the fork interrupted left its stand-in in force here,
// and that is this process's mask now: the count is made even again.
bool takeOverInherited(uint32_t seen, uint32_t self) {
    if (!umaskLock.compare_exchange_strong(seen, self, std::memory_order_acquire)) {
        return false;
    }
    unsigned count = umaskReplacements.load(std::memory_order_relaxed);
    if ((count & 1) != 0) {
        umaskReplacements.store(count + 1, std::memory_order_release);
    }
    return true;
}

// Takes the lock for the calling thread, whose ID it answers.
uint32_t lockUmask() {
    const uint32_t self = ownThreadId();
    uint32_t seen = 0;
    if (umaskLock.compare_exchange_strong(seen, self, std::memory_order_acquire)) {
        return self;
    }
    const WaitKind kind = waitKindOfThisKernel();
    for (;;) {
        seen = umaskLock.load(std::memory_order_relaxed);
        if (seen != 0 && !isThreadOfThisProcess(seen & kOwnerMask)) {
            if (takeOverInherited(seen, self)) {
                return self;
            }
            continue;
        }
        if (kind == WaitKind::Inheriting) {
            // The kernel takes a free word itself, or hands it over when its
            // holder lets go; a failure (the holder just exiting) looks again.
            if (futex(&umaskLock, kFutexLockPi, 0) == 0) {
                return self;
            }
            continue;
        }
        // Whoever takes the word after a plain wait marks it: other waiters
        // may still sleep on it.
        if (seen == 0) {
            if (umaskLock.compare_exchange_strong(seen, self | kWaiters, std::memory_order_acquire)) {
                return self;
            }
            continue;
        }
        if ((seen & kWaiters) == 0 &&
            !umaskLock.compare_exchange_strong(seen, seen | kWaiters, std::memory_order_relaxed)) {
            continue;
        }
        futex(&umaskLock, kFutexWait, seen | kWaiters);
    }
}

void unlockUmask(uint32_t self) {
    uint32_t held = self;
    if (umaskLock.compare_exchange_strong(held, 0, std::memory_order_seq_cst)) {
        return;  // nobody waits
    }
    // The waiter that set kWaiters had found out the kind before.
    if (umaskWaitKind.load(std::memory_order_acquire) == WaitKind::Inheriting) {
        futex(&umaskLock, kFutexUnlockPi, 0);
        return;
    }
    umaskLock.store(0, std::memory_order_release);
    futex(&umaskLock, kFutexWake, 1);
}

class UmaskLock {
public:
    UmaskLock() : self_(lockUmask()) {}
    ~UmaskLock() { unlockUmask(self_); }
    UmaskLock(const UmaskLock &) = delete;
    UmaskLock &operator=(const UmaskLock &) = delete;

private:
    const uint32_t self_;  // a system call to ask for, asked once
};

// The mask the library last read or set, the stand-in of a replacing read;
// above its nine bits, a count of the stores, so that a read of the status
// file that a change overtook stores nothing. Until the first, the stand-in
// forbids every permission: too few, never too many.
std::atomic<uint32_t> lastKnownUmask{0777};
constexpr uint32_t kMaskBits = 0777;

uint32_t nextKnown(uint32_t known, mode_t mask) { return ((known + kMaskBits + 1) & ~kMaskBits) | (mask & kMaskBits); }

void rememberUmask(mode_t mask) {
    uint32_t known = lastKnownUmask.load(std::memory_order_relaxed);
    while (!lastKnownUmask.compare_exchange_weak(known, nextKnown(known, mask), std::memory_order_relaxed)) {
    }
}

// Replaces the mask with the one last known, which, unless something
// behind the library's back changed it, is the mask in force: the instant
// then changes nothing, for another thread's new files or for a child
// forked meanwhile. Otherwise umask answered the mask in force, and it is
// put back at once; the instant shows the mask last known.
mode_t readUmaskByReplacing() {
    mode_t standIn = mode_t(lastKnownUmask.load(std::memory_order_relaxed) & kMaskBits);
    umaskReplacements.fetch_add(1, std::memory_order_seq_cst);
    mode_t mask = umask(standIn);
    if (mask != standIn) {
        umask(mask);
    }
    umaskReplacements.fetch_add(1, std::memory_order_release);
    rememberUmask(mask);
    return mask;
}

mode_t currentUmask() {
    mode_t mask;
    uint32_t known = lastKnownUmask.load(std::memory_order_relaxed);
    unsigned before = umaskReplacements.load(std::memory_order_acquire);
    if ((before & 1) == 0 && readUmaskFromProc(&mask)) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (umaskReplacements.load(std::memory_order_relaxed) == before) {
            lastKnownUmask.compare_exchange_strong(known, nextKnown(known, mask), std::memory_order_relaxed);
            return mask;
        }
    }
    UmaskLock lock;
    if (readUmaskFromProc(&mask)) {
        rememberUmask(mask);
        return mask;  // no stand-in can be in force while the lock is held
    }
    return readUmaskByReplacing();
}

mode_t replaceUmask(mode_t mask) {
    UmaskLock lock;
    mode_t before = umask(mask);
    rememberUmask(mask);
    return before;
}

// Each system call is made once and an interrupted one counts as a failure,
// as the caller would see it from Java; the one exception is the lstat that
// names a file's group, which is repeated while a signal interrupts it, so
// that a signal never turns a file's group into "no such file".
int lstatRetryingOnInterrupt(const char *path, struct stat *status) {
    int result;
    do {
        result = lstatPath(path, status);
    } while (result == -1 && errno == EINTR);
    return result;
}

// The lookup buffer is not on the stack: a native method may count on only
// a few pages of stack near the end of a thread's stack (four on 32-bit
// x86, five on 32-bit ARM), and past them the JVM crashes instead of
// throwing StackOverflowError. The first size holds any group of a few
// hundred members; a longer member list (a directory's groups reach tens of
// thousands) is looked up again in a buffer twice as large, up to 256 times
// the first size, 4,292,608 bytes. glibc needs room there for the entry's
// line, its newline included, one pointer per member (8 bytes; 4 on 32-bit
// processors) and a few bytes more (glibc 2.36: 17 on x86-64, 9 on i386): an
// entry whose line and pointers take up to 4,292,576 bytes is named, one of
// 4,292,608 or more answers the number (some 210,000 members of 11 letters
// fit). Only one buffer lives at a time.
constexpr size_t kGroupBufferSize = 16768;
constexpr size_t kGroupBufferMost = kGroupBufferSize << 8;
constexpr size_t kNumberTextSize = 1024;

// The first tries come from the heap; a larger retry's buffer is a mapping
// of its own, unmapped when the call ends. A freed block of megabytes in the
// C library's arena of a thread stays resident for the life of the process,
// one for each thread that ever asked.
constexpr size_t kGroupBufferMostFromHeap = kGroupBufferSize << 4;

struct GroupBufferDeleter {
    size_t size;
    void operator()(char *buffer) const {
        if (size <= kGroupBufferMostFromHeap) {
            free(buffer);
        } else {
            munmap(buffer, size);
        }
    }
};
using GroupBuffer = std::unique_ptr<char, GroupBufferDeleter>;

// Null when there is no room.
GroupBuffer allocateGroupBuffer(size_t size) {
    if (size <= kGroupBufferMostFromHeap) {
        return GroupBuffer(static_cast<char *>(malloc(size)), GroupBufferDeleter{size});
    }
    void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return GroupBuffer(mapped == MAP_FAILED ? nullptr : static_cast<char *>(mapped), GroupBufferDeleter{size});
}

jstring groupNameOf(JNIEnv *env, gid_t gid) {
    struct group record;
    struct group *found = nullptr;
    GroupBuffer buffer(nullptr, GroupBufferDeleter{0});
    for (size_t size = kGroupBufferSize; size <= kGroupBufferMost; size *= 2) {
        buffer.reset();
        // Without room for the lookup no record comes back: the number
        // answers, as for any group the database cannot name.
        buffer = allocateGroupBuffer(size);
        if (buffer == nullptr || getgrgid_r(gid, &record, buffer.get(), size, &found) != ERANGE) {
            break;
        }
    }
    // An empty name is no name (the JDK takes it so too).
    if (found != nullptr && found->gr_name[0] != '\0') {
        return getJstring(env, found->gr_name);
    }
    // Formatted signed, as the JDK names such a group: 4294967294 is "-2".
    char number[kNumberTextSize];
    snprintf(number, sizeof number, "%d", static_cast<int>(gid));
    return getJstring(env, number);
}

}  // namespace

// --- Entries ---------------------------------------------------------------

extern "C" JNIEXPORT jint JNICALL
Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkType(JNIEnv *env, jclass, jstring path) {
    NativeString nativePath(getNativePath(env, path));
    return GetLinkType(nativePath.get());
}

extern "C" JNIEXPORT jstring JNICALL
Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetLinkTarget(JNIEnv *env, jclass, jstring path) {
    NativeString nativePath(getNativePath(env, path));
    if (nativePath == nullptr) {
        return nullptr;
    }
    NativeString target(GetLinkTarget(nativePath.get()));
    nativePath.reset();
    if (target == nullptr) {
        return nullptr;
    }
    return getJstring(env, target.get());
}

extern "C" JNIEXPORT jlong JNICALL
Java_com_qel_yoz_common_core_utils_NativeUtils_nativeGetFreeSpace(JNIEnv *env, jclass, jstring path) {
    NativeString nativePath(getNativePath(env, path));
    if (nativePath == nullptr) {
        return -1;
    }
    return freeSpaceOf(nativePath.get());
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_qel_yoz_common_core_utils_NativeUtils_isAdministrator(JNIEnv *, jclass) {
    return geteuid() == 0 ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qel_yoz_common_core_utils_NativeUtils_createSymlink(JNIEnv *env, jclass, jstring target,
                                                             jstring link) {
    NativeString linkPath(getNativePath(env, link));
    // No second conversion while the first one left an exception pending.
    if (linkPath == nullptr && env->ExceptionCheck()) {
        return -1;
    }
    NativeString targetText(getNativePath(env, target));
    if (linkPath == nullptr || targetText == nullptr) {
        return -1;
    }
    return symlink(targetText.get(), linkPath.get()) == 0 ? 0 : -1;
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qel_yoz_common_core_utils_NativeUtils_getUmask(JNIEnv *, jclass) {
    return jint(currentUmask());
}

extern "C" JNIEXPORT jint JNICALL
Java_com_qel_yoz_common_core_utils_NativeUtils_setUmask(JNIEnv *, jclass, jint mask) {
    // The kernel keeps only the permission bits: -1 sets 0777.
    return jint(replaceUmask(mode_t(mask)));
}

extern "C" JNIEXPORT jstring JNICALL
Java_com_qel_yoz_common_core_utils_NativeUtils_getFileGroup(JNIEnv *env, jclass, jstring path) {
    if (path == nullptr) {
        return nullptr;
    }
    NativeString nativePath(getNativePath(env, path));
    if (nativePath == nullptr) {
        return nullptr;
    }
    struct stat status;
    if (lstatRetryingOnInterrupt(nativePath.get(), &status) != 0) {
        return nullptr;
    }
    return groupNameOf(env, status.st_gid);
}

extern "C" JNIEXPORT jstring JNICALL
Java_com_qel_yoz_common_core_utils_NativeUtils_getEffectiveGroup(JNIEnv *env, jclass) {
    // The real group, as getgid gives it; the effective one is not consulted.
    return groupNameOf(env, getgid());
}
