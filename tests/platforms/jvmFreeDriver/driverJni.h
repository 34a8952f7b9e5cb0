/*
 * A JNIEnv in plain C, for a program that calls the library without a
 * virtual machine where none can run (a musl system here). Strings are
 * characters in ISO-8859-1: getBytes gives a byte for each, '?' for one
 * past U+00FF that the charset cannot carry, and new String(byte[]) a
 * character for each byte. It counts the local references it hands out and
 * records a JNI call made while an exception is pending; it raises none.
 */
#ifndef NATIVEUTILS_FAKE_JNI_C_H
#define NATIVEUTILS_FAKE_JNI_C_H

#include <jni.h>
#include <stddef.h>

/* The environment, ready for use. */
JNIEnv *fakeJniEnv(void);

/* A new local String holding these bytes (length of them). */
jstring fakeJniString(const char *bytes, size_t length);

/* A new local String holding these characters (length of them). */
jstring fakeJniStringOfChars(const jchar *chars, size_t length);

/* A String's bytes (not terminated) and their number, or null for another object. */
const char *fakeJniBytes(jobject object, size_t *length);

/* Local references made and not yet deleted. */
long fakeJniLiveLocalRefs(void);

/* JNI calls made that a virtual machine forbids (none so far: 0). */
long fakeJniDisciplineFaults(void);

#endif
