/*
 * The JNI functions the library calls, written once for every environment
 * that provides a JNIEnv to it (the real VM's interception, the VM-free
 * C++ environment, the C environment of the VM-free driver) and for the
 * fault model's names. Usable from C and C++.
 *
 * NATIVEUTILS_JNI_FUNCTIONS(FN, VARIADIC) expands
 *   FN(Name, name)                        for each plain function, and
 *   VARIADIC(Name, name, Result, Target)  for each variadic one,
 * Name being the JNINativeInterface_ member and name the environment's own
 * function for it. A variadic function is provided by its va_list form,
 * name##V; NATIVEUTILS_JNI_FORWARDERS defines name, which forwards to it.
 * An environment fills its table with NATIVEUTILS_JNI_INSTALL: one of the
 * functions missing from an environment does not compile.
 */
#ifndef NATIVEUTILS_TESTS_JNI_FUNCTIONS_H
#define NATIVEUTILS_TESTS_JNI_FUNCTIONS_H

#include <jni.h>
#include <stdarg.h>

#define NATIVEUTILS_JNI_FUNCTIONS(FN, VARIADIC)                          \
    FN(EnsureLocalCapacity, ensureLocalCapacity)                         \
    FN(GetObjectClass, getObjectClass)                                   \
    FN(GetMethodID, getMethodID)                                         \
    VARIADIC(CallObjectMethod, callObjectMethod, jobject, jobject)       \
    FN(ExceptionOccurred, exceptionOccurred)                             \
    FN(ExceptionDescribe, exceptionDescribe)                             \
    FN(ExceptionCheck, exceptionCheck)                                   \
    FN(ExceptionClear, exceptionClear)                                   \
    FN(DeleteLocalRef, deleteLocalRef)                                   \
    FN(GetArrayLength, getArrayLength)                                   \
    FN(GetByteArrayRegion, getByteArrayRegion)                           \
    FN(NewByteArray, newByteArray)                                       \
    FN(FindClass, findClass)                                             \
    FN(NewGlobalRef, newGlobalRef)                                       \
    FN(SetByteArrayRegion, setByteArrayRegion)                           \
    VARIADIC(NewObject, newObject, jobject, jclass)                      \
    FN(IsInstanceOf, isInstanceOf)                                       \
    FN(Throw, throwThrowable)                                            \
    /* Read only for a path whose bytes hold '?'. */                     \
    FN(GetStringLength, getStringLength)                                 \
    FN(GetStringRegion, getStringRegion)

#define NATIVEUTILS_JNI_NOTHING(...)

#define NATIVEUTILS_JNI_FORWARDER(Name, name, Result, Target)                          \
    static Result JNICALL name(JNIEnv *env, Target target, jmethodID method, ...) {    \
        va_list arguments;                                                             \
        va_start(arguments, method);                                                   \
        Result result = name##V(env, target, method, arguments);                       \
        va_end(arguments);                                                             \
        return result;                                                                 \
    }

/* The variadic functions, after their va_list forms are declared. */
#define NATIVEUTILS_JNI_FORWARDERS NATIVEUTILS_JNI_FUNCTIONS(NATIVEUTILS_JNI_NOTHING, NATIVEUTILS_JNI_FORWARDER)

#define NATIVEUTILS_JNI_SET(Name, name) nativeutilsJniTable->Name = name;
#define NATIVEUTILS_JNI_SET_VARIADIC(Name, name, Result, Target) \
    nativeutilsJniTable->Name = name;                            \
    nativeutilsJniTable->Name##V = name##V;

/* Points every slot of the list in `table` (a JNINativeInterface_ *) at
 * the environment's function for it. */
#define NATIVEUTILS_JNI_INSTALL(table)                                                \
    do {                                                                              \
        struct JNINativeInterface_ *nativeutilsJniTable = (table);                    \
        NATIVEUTILS_JNI_FUNCTIONS(NATIVEUTILS_JNI_SET, NATIVEUTILS_JNI_SET_VARIADIC)  \
    } while (0)

#endif
