/*
 * Plain functions of the native helper library, for native callers.
 *
 * Native strings are single malloc blocks holding bytes in the Java
 * platform's default charset followed by a zero byte; whoever receives one
 * releases it with free().
 */
#ifndef NATIVEUTILS_H
#define NATIVEUTILS_H

/*
 * The two JNI helpers need <jni.h>, from a JDK. Without one on the include
 * path (or with NATIVEUTILS_NO_JNI defined) only the link functions are
 * declared, so that a C program that uses just those needs no JDK.
 */
#if !defined(NATIVEUTILS_NO_JNI) && defined(__has_include)
#if !__has_include(<jni.h>)
#define NATIVEUTILS_NO_JNI
#endif
#endif

#ifndef NATIVEUTILS_NO_JNI
#include <jni.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Link types answered by GetLinkType. */
#define NATIVEUTILS_NOT_A_LINK 0
#define NATIVEUTILS_SYMBOLIC_LINK 1
#define NATIVEUTILS_MOUNT_POINT 2

#ifndef NATIVEUTILS_NO_JNI
/*
 * The bytes of `string` in the default charset ("getBytes"), every byte
 * kept, followed by a zero byte; null for a null string or a failed
 * conversion (an exception the VM raised may then be pending).
 *
 * Each call leaves at most one local reference in the caller's frame, to
 * the string's class, for the VM to drop when the native method returns to
 * Java. It is not handed out, so DeleteLocalRef cannot reach it: a native
 * caller that calls this many times in one frame (a loop, or a thread
 * attached with AttachCurrentThread, whose references last until it
 * detaches) brackets the calls with PushLocalFrame and PopLocalFrame, which
 * free every reference made in between.
 */
char *getNativeChars(JNIEnv *env, jstring string);

/*
 * A new local String made from the bytes of `chars` up to its first zero
 * byte, decoded in the default charset; null when it cannot be made.
 * `chars` must not be null and is neither kept nor changed. The String is
 * the only local reference the call leaves: the caller deletes it with
 * DeleteLocalRef or lets its frame drop it.
 */
jstring getJstring(JNIEnv *env, const char *chars);
#endif

/*
 * 1 when the path's own entry is a symbolic link, 2 when it is the root
 * directory of a file system, 0 otherwise and whenever the path cannot be
 * examined (a null path included).
 */
int GetLinkType(const char *path);

/*
 * The text a symbolic link stores, as a new native string; null when the
 * path is not a symbolic link, cannot be read, or is null.
 */
char *GetLinkTarget(const char *path);

#ifdef __cplusplus
}
#endif

#endif
