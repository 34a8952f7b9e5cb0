// The variadic JNI functions an environment provides, each forwarding to its
// va_list form: CallObjectMethod to CallObjectMethodV, NewObject to NewObjectV.
#ifndef NATIVEUTILS_TESTS_VARIADIC_JNI_H
#define NATIVEUTILS_TESTS_VARIADIC_JNI_H

#include <jni.h>

#include <stdarg.h>

namespace variadicJni {

template <jobject(JNICALL *CallV)(JNIEnv *, jobject, jmethodID, va_list)>
jobject JNICALL callObjectMethod(JNIEnv *env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    jobject result = CallV(env, object, method, args);
    va_end(args);
    return result;
}

template <jobject(JNICALL *NewV)(JNIEnv *, jclass, jmethodID, va_list)>
jobject JNICALL newObject(JNIEnv *env, jclass type, jmethodID constructor, ...) {
    va_list args;
    va_start(args, constructor);
    jobject result = NewV(env, type, constructor, args);
    va_end(args);
    return result;
}

}  // namespace variadicJni

#endif
