// Checks that every seed of the corpus still means what it was written for:
// its file name starts with the name of the operation its byte 0 selects
// (operations.h), followed by "-" and what the seed tries.
//   fuzz_seed_names CORPUS_DIR
#include "operations.h"

#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> seedsIn(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *stream = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(stream)) {
            if (entry->d_name[0] != '.') {
                names.push_back(entry->d_name);
            }
        }
        closedir(stream);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The operation the seed's byte 0 selects, or a reason it selects none.
std::string operationOf(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "(unreadable)";
    }
    int first = fgetc(file);
    fclose(file);
    if (first == EOF) {
        return "(empty)";
    }
    std::string name = operations::nameOf(uint8_t(first));
    return name.empty() ? "(no operation: byte 0 is " + std::to_string(first) + ")" : name;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seed_names CORPUS_DIR\n");
        return 2;
    }
    const std::vector<std::string> seeds = seedsIn(argv[1]);
    int wrong = seeds.empty() ? 1 : 0;
    if (seeds.empty()) {
        printf("FAIL: no seeds in %s\n", argv[1]);
    }
    for (const std::string &seed : seeds) {
        const std::string operation = operationOf(std::string(argv[1]) + "/" + seed);
        if (seed.rfind(operation + "-", 0) != 0) {
            printf("FAIL: seed %s selects %s\n", seed.c_str(), operation.c_str());
            wrong++;
        }
    }
    if (wrong == 0) {
        printf("each of the seeds in %s selects the operation it is named for\n", argv[1]);
    } else if (!seeds.empty()) {
        printf("FAIL: byte 0 selects an operation by its place: the plain functions of fuzz/operations.h, then the"
               " rows of tests/support/native/entryTable.cpp in their order. A new row goes at the end of that"
               " table, so that every seed keeps its operation.\n");
    }
    return wrong == 0 ? 0 : 1;
}
