// Absolute paths of an exact length under a base of any length: folders of
// 200-byte names stacked under the base, then a last name that makes up the
// rest. Whatever the base's length, the last name has at least
// kShortestLastName bytes and at most NAME_MAX, so that names a byte or two
// shorter still fit.
#ifndef NATIVEUTILS_TESTS_LONG_PATHS_H
#define NATIVEUTILS_TESTS_LONG_PATHS_H

#include <limits.h>

#include <string>
#include <vector>

namespace longPaths {

constexpr long kFolderNameLength = 200;
constexpr long kShortestLastName = NAME_MAX - kFolderNameLength;

struct Stack {
    std::vector<std::string> folders;  // each folder to make, outermost first
    std::string parent;                // the innermost: the base when no folder is needed
    std::string problem;               // "" when `length` can be reached from the base
};

// The folders between `base` and the last name of a path of `length` bytes.
Stack stackUnder(const std::string &base, long length);

// parent + "/" + a name that starts with `first`, padded to `length` bytes.
std::string pathOfLength(const std::string &parent, long length, char first);

// Makes the stack's folders (mode 0755); "" when made, else what failed.
std::string makeFolders(const Stack &stack);

}  // namespace longPaths

#endif
