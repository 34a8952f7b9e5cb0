/*
 * The floor: each library entry's system calls made from a JNI function that
 * does nothing else. Paths arrive once, as bytes, before any measuring
 * (Floor.setPaths); a call then costs the JNI transition and the system calls,
 * which is what the library's entry costs without its string conversions.
 * Slot 0 holds the shared fixture, slots 1.. those of the threads that
 * measure scaling, so that no two threads share a directory entry.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <grp.h>
#include <jni.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "com_qel_yoz_common_core_utils_bench_Floor.h"
#include "lstatBinding.h"

#define SLOTS 65

/* The floor binds lstat as the library does (the "lstat" system call either way). */
#if defined(NATIVEUTILS_LXSTAT)
extern int NATIVEUTILS_LXSTAT(int version, const char *path, struct stat *status);
__asm__(NATIVEUTILS_LXSTAT_SYMVER);
#define lstat(path, status) NATIVEUTILS_LXSTAT(NATIVEUTILS_STAT_VERSION, (path), (status))
#endif

struct paths {
    char dir[PATH_MAX];
    char dirParent[PATH_MAX];
    char link[PATH_MAX];
    char file[PATH_MAX];
    char made[PATH_MAX];
    char target[PATH_MAX];
};

static struct paths slots[SLOTS];

static jboolean copyBytes(JNIEnv *env, jbyteArray from, char *to) {
    jsize length = (*env)->GetArrayLength(env, from);
    if (length >= PATH_MAX) {
        return JNI_FALSE;
    }
    (*env)->GetByteArrayRegion(env, from, 0, length, (jbyte *)to);
    to[length] = '\0';
    return !(*env)->ExceptionCheck(env);
}

JNIEXPORT jboolean JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_setPaths(
    JNIEnv *env, jclass type, jint slot, jbyteArray dir, jbyteArray dirParent, jbyteArray link, jbyteArray file,
    jbyteArray made, jbyteArray target) {
    (void)type;
    if (slot < 0 || slot >= SLOTS) {
        return JNI_FALSE;
    }
    struct paths *p = &slots[slot];
    return copyBytes(env, dir, p->dir) && copyBytes(env, dirParent, p->dirParent) && copyBytes(env, link, p->link) &&
           copyBytes(env, file, p->file) && copyBytes(env, made, p->made) && copyBytes(env, target, p->target);
}

/* nativeGetLinkType on a directory: lstat of the path and of "path/..". */
JNIEXPORT jint JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_linkType(JNIEnv *env, jclass type, jint slot) {
    (void)env, (void)type;
    struct stat self, parent;
    if (lstat(slots[slot].dir, &self) != 0) {
        return 0;
    }
    if (S_ISLNK(self.st_mode)) {
        return 1;
    }
    if (lstat(slots[slot].dirParent, &parent) != 0) {
        return 0;
    }
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino ? 2 : 0;
}

/* nativeGetLinkTarget on a link: lstat, readlink; the length of the target. */
JNIEXPORT jint JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_linkTarget(JNIEnv *env, jclass type, jint slot) {
    (void)env, (void)type;
    struct stat status;
    char target[PATH_MAX];
    if (lstat(slots[slot].link, &status) != 0 || !S_ISLNK(status.st_mode)) {
        return -1;
    }
    return (jint)readlink(slots[slot].link, target, sizeof target);
}

JNIEXPORT jlong JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_freeSpace(JNIEnv *env, jclass type, jint slot) {
    (void)env, (void)type;
    struct statvfs fs;
    if (statvfs(slots[slot].dir, &fs) != 0) {
        return -1;
    }
    return (jlong)(fs.f_bavail * fs.f_frsize);
}

/* No system call: what the JNI transition alone costs. */
JNIEXPORT jint JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_nothing(JNIEnv *env, jclass type) {
    (void)env, (void)type;
    return 0;
}

JNIEXPORT jboolean JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_administrator(JNIEnv *env, jclass type) {
    (void)env, (void)type;
    return geteuid() == 0 ? JNI_TRUE : JNI_FALSE;
}

/* createSymlink and the removal that every peer's benchmark makes: symlink, unlink. */
JNIEXPORT jint JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_symlinkAndUnlink(
    JNIEnv *env, jclass type, jint slot) {
    (void)env, (void)type;
    if (symlink(slots[slot].target, slots[slot].made) != 0) {
        return -1;
    }
    return unlink(slots[slot].made);
}

/* getUmask: open, read and close the calling thread's status; the bytes read. */
JNIEXPORT jint JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_umaskFromProc(JNIEnv *env, jclass type) {
    (void)env, (void)type;
    char text[256];
    int fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ssize_t length = read(fd, text, sizeof text);
    close(fd);
    return (jint)length;
}

/* The reading that leaves the mask at 0 for a moment: umask twice. */
JNIEXPORT jint JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_umaskTwice(JNIEnv *env, jclass type) {
    (void)env, (void)type;
    mode_t old = umask(0);
    umask(old);
    return (jint)old;
}

JNIEXPORT jint JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_setUmask(JNIEnv *env, jclass type, jint mask) {
    (void)env, (void)type;
    return (jint)umask((mode_t)mask & 0777);
}

/* The group lookup of getFileGroup and getEffectiveGroup, with the library's buffer size. */
static jint groupOf(gid_t gid) {
    struct group record;
    struct group *found = NULL;
    char buffer[16768];
    getgrgid_r(gid, &record, buffer, sizeof buffer, &found);
    return found != NULL ? (jint)strlen(found->gr_name) : -1;
}

JNIEXPORT jint JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_fileGroup(JNIEnv *env, jclass type, jint slot) {
    (void)env, (void)type;
    struct stat status;
    if (lstat(slots[slot].file, &status) != 0) {
        return -1;
    }
    return groupOf(status.st_gid);
}

JNIEXPORT jint JNICALL Java_com_qel_yoz_common_core_utils_bench_Floor_effectiveGroup(JNIEnv *env, jclass type) {
    (void)env, (void)type;
    return groupOf(getgid());
}
