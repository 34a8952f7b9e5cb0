/* Built against an installed tree: links the plain functions and
 * prints what GetLinkType and GetLinkTarget answer for each argument. */
#include <nativeUtils.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    /* The JNI helpers need a running VM; taking their addresses links them. */
    char *(*volatile to_native)(JNIEnv *, jstring) = getNativeChars;
    jstring (*volatile to_java)(JNIEnv *, const char *) = getJstring;
    if (!to_native || !to_java) {
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        char *target = GetLinkTarget(argv[i]);
        printf("%s %d %s\n", argv[i], GetLinkType(argv[i]), target ? target : "(null)");
        free(target);
    }
    return 0;
}
