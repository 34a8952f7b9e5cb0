/* Uses only the two plain link functions: builds without a JDK. Prints what
 * GetLinkType and GetLinkTarget answer for each argument. */
#include <nativeUtils.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        char *target = GetLinkTarget(argv[i]);
        printf("%s %d %s\n", argv[i], GetLinkType(argv[i]), target ? target : "(null)");
        free(target);
    }
    return 0;
}
