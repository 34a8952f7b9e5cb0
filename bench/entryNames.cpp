// Prints the Java name of every row of the tests' table of entries, one a
// line, for the check that every entry has its benchmarks.
#include "entryTable.h"

#include <cstdio>

int main() {
    for (const entries::Entry &entry : entries::table()) {
        std::printf("%s\n", entry.name);
    }
    return 0;
}
