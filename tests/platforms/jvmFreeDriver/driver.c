/*
 * Calls every entry and plain function of a library file through the C
 * library's own dynamic loader, with the fake JNIEnv, and prints the names
 * it looked up and the answers, one a line, for comparison with another
 * build's (compare.sh fails when the library exports a name it did not
 * look up). A PATH holding '?' is called again from characters the
 * charset cannot carry, which give the same bytes:
 *   driver LIBRARY SCRATCH_DIR PATH...
 * SCRATCH_DIR is an empty directory where a link is created and removed.
 * Exit 0 when the library could be used, 1 when not.
 */
#include "driverJni.h"

#include "com_qel_yoz_common_core_utils_NativeUtils.h"
#include "nativeUtils.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Each export is looked up as the type its header declares it with: the
 * JNI header javac generates for NativeUtils, include/nativeUtils.h. */
#define ENTRY_NAME(name) Java_com_qel_yoz_common_core_utils_NativeUtils_##name
#define LOOK_UP_ENTRY(name) ((__typeof__(&ENTRY_NAME(name)))find("Java_com_qel_yoz_common_core_utils_NativeUtils_" #name))
#define LOOK_UP_PLAIN(name) ((__typeof__(&name))find(#name))

static void *library;
static int missing;
/* The names looked up, printed for compare.sh to match against the library's exports. */
static const char *lookedUp[64];
static int lookups;

static void *find(const char *name) {
    void *symbol = dlsym(library, name);
    if (symbol == NULL) {
        printf("missing export %s\n", name);
        missing++;
    }
    if (lookups < (int)(sizeof lookedUp / sizeof lookedUp[0])) {
        lookedUp[lookups++] = name;
    }
    return symbol;
}

/* A String's bytes as text, quoted; bytes outside printable ASCII as \xNN. */
static void printQuoted(const char *bytes, size_t length) {
    putchar('"');
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)bytes[i];
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            putchar(c);
        } else {
            printf("\\x%02x", c);
        }
    }
    putchar('"');
}

/* Prints a String the library returned, and deletes it as the VM would. */
static void printString(JNIEnv *env, jstring string) {
    size_t length;
    const char *bytes = fakeJniBytes(string, &length);
    if (bytes == NULL) {
        fputs(string == NULL ? "null" : "(not a String)", stdout);
    } else {
        printQuoted(bytes, length);
    }
    (*env)->DeleteLocalRef(env, string);
}

static void printNative(char *chars) {
    if (chars == NULL) {
        fputs("null", stdout);
    } else {
        printQuoted(chars, strlen(chars));
    }
    free(chars);
}

static jstring string(const char *text) {
    return fakeJniString(text, strlen(text));
}

/* A String of these bytes, with U+0100 in place of each '?': its bytes in
 * the charset are the text as given. */
static jstring uncarriedAsMarks(const char *text) {
    size_t length = strlen(text);
    jchar *chars = malloc(length * sizeof *chars + 1);
    for (size_t i = 0; i < length; i++) {
        chars[i] = text[i] == '?' ? (jchar)0x100 : (jchar)(unsigned char)text[i];
    }
    jstring made = fakeJniStringOfChars(chars, length);
    free(chars);
    return made;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: driver LIBRARY SCRATCH_DIR PATH...\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        printf("cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    __typeof__(&ENTRY_NAME(nativeGetLinkType)) linkType = LOOK_UP_ENTRY(nativeGetLinkType);
    __typeof__(&ENTRY_NAME(nativeGetLinkTarget)) linkTarget = LOOK_UP_ENTRY(nativeGetLinkTarget);
    __typeof__(&ENTRY_NAME(nativeGetFreeSpace)) freeSpace = LOOK_UP_ENTRY(nativeGetFreeSpace);
    __typeof__(&ENTRY_NAME(isAdministrator)) isAdministrator = LOOK_UP_ENTRY(isAdministrator);
    __typeof__(&ENTRY_NAME(createSymlink)) createSymlink = LOOK_UP_ENTRY(createSymlink);
    __typeof__(&ENTRY_NAME(getUmask)) getUmask = LOOK_UP_ENTRY(getUmask);
    __typeof__(&ENTRY_NAME(setUmask)) setUmask = LOOK_UP_ENTRY(setUmask);
    __typeof__(&ENTRY_NAME(getFileGroup)) fileGroup = LOOK_UP_ENTRY(getFileGroup);
    __typeof__(&ENTRY_NAME(getEffectiveGroup)) effectiveGroup = LOOK_UP_ENTRY(getEffectiveGroup);
    __typeof__(&getNativeChars) nativeChars = LOOK_UP_PLAIN(getNativeChars);
    __typeof__(&getJstring) jstringOf = LOOK_UP_PLAIN(getJstring);
    __typeof__(&GetLinkType) plainLinkType = LOOK_UP_PLAIN(GetLinkType);
    __typeof__(&GetLinkTarget) plainLinkTarget = LOOK_UP_PLAIN(GetLinkTarget);
    if (missing > 0) {
        return 1;
    }
    fputs("looked up:", stdout);
    for (int i = 0; i < lookups; i++) {
        printf(" %s", lookedUp[i]);
    }
    putchar('\n');
    JNIEnv *env = fakeJniEnv();
    jclass type = NULL;

    for (int i = 3; i < argc; i++) {
        const char *path = argv[i];
        jstring p = string(path);
        printf("%s: type %d, target ", path, linkType(env, type, p));
        printString(env, linkTarget(env, type, p));
        printf(", free %lld, group ", (long long)freeSpace(env, type, p));
        printString(env, fileGroup(env, type, p));
        printf("; plain: type %d, target ", plainLinkType(path));
        printNative(plainLinkTarget(path));
        putchar('\n');
        (*env)->DeleteLocalRef(env, p);
        if (strchr(path, '?') != NULL) {
            /* The same bytes from characters the charset cannot carry:
             * another path than the caller's, refused by every entry. */
            jstring uncarried = uncarriedAsMarks(path);
            printf("%s, U+0100 in place of each ?: type %d, target ", path, linkType(env, type, uncarried));
            printString(env, linkTarget(env, type, uncarried));
            printf(", free %lld, group ", (long long)freeSpace(env, type, uncarried));
            printString(env, fileGroup(env, type, uncarried));
            printf(", symlink to it %d\n", createSymlink(env, type, uncarried, uncarried));
            (*env)->DeleteLocalRef(env, uncarried);
        }
    }

    printf("null path: type %d, target ", linkType(env, type, NULL));
    printString(env, linkTarget(env, type, NULL));
    printf(", free %lld, group ", (long long)freeSpace(env, type, NULL));
    printString(env, fileGroup(env, type, NULL));
    jstring t = string("t");
    printf(", symlink %d %d; plain: type %d, target ", createSymlink(env, type, NULL, NULL),
           createSymlink(env, type, t, NULL), plainLinkType(NULL));
    (*env)->DeleteLocalRef(env, t);
    printNative(plainLinkTarget(NULL));
    putchar('\n');

    static const char bytes[] = "caf\xc3\xa9 \xff\x01 end";
    jstring text = string(bytes);
    fputs("bridge: getNativeChars ", stdout);
    printNative(nativeChars(env, text));
    fputs(", getJstring ", stdout);
    printString(env, jstringOf(env, bytes));
    fputs(", getNativeChars(null) ", stdout);
    printNative(nativeChars(env, NULL));
    putchar('\n');
    (*env)->DeleteLocalRef(env, text);

    jint before = setUmask(env, type, 027);
    jint during = getUmask(env, type);
    jint set = setUmask(env, type, before);
    printf("umask: set 027 over %03o, then read %03o, restored over %03o, now %03o\n",
           (unsigned)before, (unsigned)during, (unsigned)set, (unsigned)getUmask(env, type));
    printf("administrator: %s, effective group ", isAdministrator(env, type) ? "true" : "false");
    printString(env, effectiveGroup(env, type));
    putchar('\n');

    char link[4096];
    snprintf(link, sizeof link, "%s/new", argv[2]);
    jstring target = string("the/target");
    jstring at = string(link);
    int first = createSymlink(env, type, target, at);
    int again = createSymlink(env, type, target, at);
    printf("symlink: created %d, again %d, reads back ", first, again);
    printString(env, linkTarget(env, type, at));
    printf(", type %d\n", linkType(env, type, at));
    unlink(link);
    (*env)->DeleteLocalRef(env, target);
    (*env)->DeleteLocalRef(env, at);

    printf("local refs left %ld, JNI misuse %ld\n", fakeJniLiveLocalRefs(), fakeJniDisciplineFaults());
    return 0;
}
