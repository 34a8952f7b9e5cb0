/*
 * Implements the JNI functions that pass Strings and byte arrays in and out of native code, on top
 * of plain heap structs. fakeJniEnv fills the function table, fakeJniString and
 * fakeJniStringOfChars make the Strings, and getBytes and the String constructor copy between the
 * two kinds of object. An object counts as a live local reference until deleteLocalRef frees it.
 * Misuse such as a wrong kind of object or a range out of bounds raises no exception: it adds to
 * disciplineFaults and the call gives up. The counters are plain statics, so calls belong on one
 * thread.
 */
#include "driverJni.h"

#include "jniFunctions.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

enum kind { STRING_CLASS, STRING, BYTE_ARRAY };

/* A String holds its characters and the bytes getBytes gives for them,
 * as many of one as of the other. */
struct object {
    enum kind kind;
    size_t length;
    char *bytes;
    jchar *chars;
};

/* The one class object. It lives in static storage and never passes through makeObject, so
   deleteLocalRef must neither free it nor lower the count for it. */
static struct object stringClass = {STRING_CLASS, 0, NULL, NULL};
static char getBytesId;
static char constructorId;
static long liveLocalRefs;
static long disciplineFaults;

/* Makes a heap object with one live local reference, which the caller ends with deleteLocalRef.
   The bytes are copied, so the source may go away afterwards. */
static jobject makeObject(enum kind kind, const char *bytes, size_t length) {
    struct object *object = malloc(sizeof *object);
    object->kind = kind;
    object->length = length;
    /* The extra byte keeps the request above zero for an empty object, where malloc(0) may return
       null; it is no terminator. */
    object->bytes = malloc(length + 1);
    object->chars = NULL;
    if (bytes != NULL && length > 0) {
        memcpy(object->bytes, bytes, length);
    }
    if (kind == STRING) {
        /* A character for each byte: the charset maps them one to one. */
        object->chars = malloc((length + 1) * sizeof *object->chars);
        for (size_t i = 0; i < length; i++) {
            /* Without the cast a byte such as 0xE9 would sign-extend to 0xFFE9 where char is
               signed; with it the character is 0x00E9. */
            object->chars[i] = (unsigned char)object->bytes[i];
        }
    }
    liveLocalRefs++;
    return (jobject)object;
}

/* Checks a handle before use: null or another kind counts as a fault and gives NULL, so callers
   must test the result before reading through it. */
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
    /* The same pointer serves as global reference and no count changes. It outlives deleteLocalRef
       only for the String class, which that function leaves alone. */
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
    return NULL;
}

static jobject JNICALL callObjectMethodV(JNIEnv *env, jobject object, jmethodID method, va_list arguments) {
    (void)env;
    (void)arguments;
    struct object *string = as(object, STRING);
    if (string == NULL || method != (jmethodID)&getBytesId) {
        disciplineFaults++;
        return NULL;
    }
    return makeObject(BYTE_ARRAY, string->bytes, string->length);
}

static jobject JNICALL newObjectV(JNIEnv *env, jclass type, jmethodID method, va_list arguments) {
    (void)env;
    struct object *bytes = as(va_arg(arguments, jobject), BYTE_ARRAY);
    if (as((jobject)type, STRING_CLASS) == NULL || method != (jmethodID)&constructorId || bytes == NULL) {
        disciplineFaults++;
        return NULL;
    }
    return makeObject(STRING, bytes->bytes, bytes->length);
}

NATIVEUTILS_JNI_FORWARDERS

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
    free(o->chars);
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
    jobject array = makeObject(BYTE_ARRAY, NULL, (size_t)length);
    memset(((struct object *)array)->bytes, 0, (size_t)length);
    return (jbyteArray)array;
}

static void JNICALL getByteArrayRegion(JNIEnv *env, jbyteArray array, jsize start, jsize length, jbyte *buffer) {
    (void)env;
    struct object *bytes = as(array, BYTE_ARRAY);
    /* Both terms are widened before adding: start 2147483647 with length 1 gives 2147483648 and is
       refused, where a jsize sum would overflow. */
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

static jsize JNICALL getStringLength(JNIEnv *env, jstring string) {
    (void)env;
    struct object *o = as(string, STRING);
    return o != NULL ? (jsize)o->length : 0;
}

static void JNICALL getStringRegion(JNIEnv *env, jstring string, jsize start, jsize length, jchar *buffer) {
    (void)env;
    struct object *o = as(string, STRING);
    if (o == NULL || start < 0 || length < 0 || (size_t)start + (size_t)length > o->length) {
        disciplineFaults++;
        return;
    }
    memcpy(buffer, o->chars + start, (size_t)length * sizeof *buffer);
}

/* Strings are the only instances here: null is an instance of any class. */
static jboolean JNICALL isInstanceOf(JNIEnv *env, jobject object, jclass type) {
    (void)env;
    if (as((jobject)type, STRING_CLASS) == NULL) {
        return JNI_FALSE;
    }
    /* The kind is read directly, not through as(): asking about a byte array is allowed and must
       not count as a fault. */
    return object == NULL || ((struct object *)object)->kind == STRING ? JNI_TRUE : JNI_FALSE;
}

/* Nothing here is thrown, so nothing may be thrown again. */
static jint JNICALL throwThrowable(JNIEnv *env, jthrowable thrown) {
    (void)env;
    (void)thrown;
    disciplineFaults++;
    return JNI_ERR;
}

static struct JNINativeInterface_ table;
static JNIEnv environment;

/* In C a JNIEnv is itself a pointer to the function table, so callers get the address of that
   pointer. Later calls install the table again and return the same address. */
JNIEnv *fakeJniEnv(void) {
    NATIVEUTILS_JNI_INSTALL(&table);
    environment = &table;
    return &environment;
}

jstring fakeJniString(const char *bytes, size_t length) {
    return (jstring)makeObject(STRING, bytes, length);
}

jstring fakeJniStringOfChars(const jchar *chars, size_t length) {
    struct object *string = (struct object *)makeObject(STRING, NULL, length);
    for (size_t i = 0; i < length; i++) {
        string->chars[i] = chars[i];
        /* U+00E9 becomes byte 0xE9 and U+20AC becomes '?', while chars keeps 0x20AC:
           getStringRegion still returns what getBytes loses. */
        string->bytes[i] = chars[i] <= 0xff ? (char)chars[i] : '?';
    }
    return (jstring)string;
}
/* Tests the kind itself, so that asking adds no fault. On null, length is left unwritten;
   otherwise the pointer belongs to the object and ends with its deleteLocalRef. */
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
