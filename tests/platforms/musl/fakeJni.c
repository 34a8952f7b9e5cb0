/*
 * Backs a JNI function table with heap objects in plain C: a reference is a pointer to a struct
 * object tagged with its kind, and functions that expect one kind check the tag first. fakeJniEnv
 * fills the table; a caller makes strings with fakeJniString, passes them through the table's
 * lookup, call and array functions, and reads a string result with fakeJniBytes. Two counters are
 * shared by all of it, one for objects not yet deleted, one for refused calls. Nothing locks them,
 * so calls have to come from one thread at a time.
 */
#include "fakeJni.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

enum kind { STRING_CLASS, STRING, BYTE_ARRAY };

struct object {
    enum kind kind;
    size_t length;
    char *bytes;
};

/* The one class object. It is static and never counted as live, so deleteLocalRef has to leave it
   alone. */
static struct object stringClass = {STRING_CLASS, 0, NULL};
/* The addresses of these two serve as method IDs; their values are never read. */
static char getBytesId;
static char constructorId;
static long liveLocalRefs;
static long disciplineFaults;

static jobject newObject(enum kind kind, const char *bytes, size_t length) {
    struct object *object = malloc(sizeof *object);
    object->kind = kind;
    object->length = length;
    /* The extra byte keeps the request above zero for an empty object. It is not set, so the bytes
       carry no terminator. */
    object->bytes = malloc(length + 1);
    if (bytes != NULL && length > 0) {
        memcpy(object->bytes, bytes, length);
    }
    liveLocalRefs++;
    return (jobject)object;
}

/* Counts a fault on a null or wrong kind. Callers that count their own refusal too make it two:
   getBytes on a byte array adds 2. */
static struct object *as(jobject object, enum kind kind) {
    struct object *o = (struct object *)object;
    if (o == NULL || o->kind != kind) {
        disciplineFaults++;
        return NULL;
    }
    return o;
}

static jint JNICALL ensureLocalCapacity(JNIEnv *env, jint capacity) {
    (void)env;
    return capacity >= 0 ? 0 : -1;
}

static jclass JNICALL getObjectClass(JNIEnv *env, jobject object) {
    (void)env;
    return as(object, STRING) != NULL ? (jclass)&stringClass : NULL;
}

static jclass JNICALL findClass(JNIEnv *env, const char *name) {
    (void)env;
    return strcmp(name, "java/lang/String") == 0 ? (jclass)&stringClass : NULL;
}

static jobject JNICALL newGlobalRef(JNIEnv *env, jobject object) {
    (void)env;
    /* The global reference is the same pointer and changes no count, so deleting the local one
       frees what both name, except for the class object. */
    return object;
}

static jmethodID JNICALL getMethodID(JNIEnv *env, jclass type, const char *name, const char *signature) {
    (void)env;
    if (as((jobject)type, STRING_CLASS) == NULL) {
        return NULL;
    }
    if (strcmp(name, "getBytes") == 0 && strcmp(signature, "()[B") == 0) {
        return (jmethodID)&getBytesId;
    }
    if (strcmp(name, "<init>") == 0 && strcmp(signature, "([B)V") == 0) {
        return (jmethodID)&constructorId;
    }
    /* An unknown method gives null with no exception and no fault counted. */
    return NULL;
}

/* The C++ JNIEnv's variadic members forward to the va_list forms. */
static jobject JNICALL callObjectMethodV(JNIEnv *env, jobject object, jmethodID method, va_list arguments) {
    (void)env;
    (void)arguments;
    struct object *string = as(object, STRING);
    if (string == NULL || method != (jmethodID)&getBytesId) {
        disciplineFaults++;
        return NULL;
    }
    return newObject(BYTE_ARRAY, string->bytes, string->length);
}

static jobject JNICALL callObjectMethod(JNIEnv *env, jobject object, jmethodID method, ...) {
    va_list arguments;
    va_start(arguments, method);
    jobject result = callObjectMethodV(env, object, method, arguments);
    va_end(arguments);
    return result;
}

static jobject JNICALL newObjectV(JNIEnv *env, jclass type, jmethodID method, va_list arguments) {
    (void)env;
    /* The argument is read before type and method are checked, so a caller must pass an object
       reference whichever method it names. */
    struct object *bytes = as(va_arg(arguments, jobject), BYTE_ARRAY);
    if (as((jobject)type, STRING_CLASS) == NULL || method != (jmethodID)&constructorId || bytes == NULL) {
        disciplineFaults++;
        return NULL;
    }
    return newObject(STRING, bytes->bytes, bytes->length);
}

static jobject JNICALL newObjectWith(JNIEnv *env, jclass type, jmethodID method, ...) {
    va_list arguments;
    va_start(arguments, method);
    jobject result = newObjectV(env, type, method, arguments);
    va_end(arguments);
    return result;
}

static jthrowable JNICALL exceptionOccurred(JNIEnv *env) {
    (void)env;
    return NULL;
}

static jboolean JNICALL exceptionCheck(JNIEnv *env) {
    (void)env;
    return JNI_FALSE;
}

static void JNICALL exceptionDescribe(JNIEnv *env) {
    (void)env;
}

static void JNICALL exceptionClear(JNIEnv *env) {
    (void)env;
}

static void JNICALL deleteLocalRef(JNIEnv *env, jobject object) {
    (void)env;
    struct object *o = (struct object *)object;
    if (o == NULL || o == &stringClass) {
        return;
    }
    free(o->bytes);
    free(o);
    liveLocalRefs--;
}

static jsize JNICALL getArrayLength(JNIEnv *env, jarray array) {
    (void)env;
    struct object *bytes = as(array, BYTE_ARRAY);
    return bytes != NULL ? (jsize)bytes->length : -1;
}

static jbyteArray JNICALL newByteArray(JNIEnv *env, jsize length) {
    (void)env;
    if (length < 0) {
        disciplineFaults++;
        return NULL;
    }
    jobject array = newObject(BYTE_ARRAY, NULL, (size_t)length);
    /* newObject leaves the content unset when given no bytes, while a new Java array holds zeros. */
    memset(((struct object *)array)->bytes, 0, (size_t)length);
    return (jbyteArray)array;
}

static void JNICALL getByteArrayRegion(JNIEnv *env, jbyteArray array, jsize start, jsize length, jbyte *buffer) {
    (void)env;
    struct object *bytes = as(array, BYTE_ARRAY);
    /* The signs are tested first, since a negative number cast to size_t turns huge. The sum is
       made in size_t, where two jsize values cannot overflow. With 5 bytes, start 3 and length 2
       pass (5 > 5 is false); length 3 is refused (6 > 5). */
    if (bytes == NULL || start < 0 || length < 0 || (size_t)start + (size_t)length > bytes->length) {
        disciplineFaults++;
        return;
    }
    memcpy(buffer, bytes->bytes + start, (size_t)length);
}

static void JNICALL setByteArrayRegion(JNIEnv *env, jbyteArray array, jsize start, jsize length,
                                       const jbyte *buffer) {
    (void)env;
    struct object *bytes = as(array, BYTE_ARRAY);
    if (bytes == NULL || start < 0 || length < 0 || (size_t)start + (size_t)length > bytes->length) {
        disciplineFaults++;
        return;
    }
    memcpy(bytes->bytes + start, buffer, (size_t)length);
}

/* Static, so the functions fakeJniEnv does not set stay null pointers and must not be called. */
static struct JNINativeInterface_ table;
static JNIEnv environment;

JNIEnv *fakeJniEnv(void) {
    table.EnsureLocalCapacity = ensureLocalCapacity;
    table.GetObjectClass = getObjectClass;
    table.FindClass = findClass;
    table.NewGlobalRef = newGlobalRef;
    table.GetMethodID = getMethodID;
    table.CallObjectMethod = callObjectMethod;
    table.CallObjectMethodV = callObjectMethodV;
    table.NewObject = newObjectWith;
    table.NewObjectV = newObjectV;
    table.ExceptionOccurred = exceptionOccurred;
    table.ExceptionCheck = exceptionCheck;
    table.ExceptionDescribe = exceptionDescribe;
    table.ExceptionClear = exceptionClear;
    table.DeleteLocalRef = deleteLocalRef;
    table.GetArrayLength = getArrayLength;
    table.NewByteArray = newByteArray;
    table.GetByteArrayRegion = getByteArrayRegion;
    table.SetByteArrayRegion = setByteArrayRegion;
    environment = &table;
    return &environment;
}

jstring fakeJniString(const char *bytes, size_t length) {
    return (jstring)newObject(STRING, bytes, length);
}

/* The pointer belongs to the object and ends with its deletion. On null or another kind, length is
   left untouched and no fault is counted. */
const char *fakeJniBytes(jobject object, size_t *length) {
    struct object *o = (struct object *)object;
    if (o == NULL || o->kind != STRING) {
        return NULL;
    }
    *length = o->length;
    return o->bytes;
}

long fakeJniLiveLocalRefs(void) {
    return liveLocalRefs;
}

long fakeJniDisciplineFaults(void) {
    return disciplineFaults;
}
