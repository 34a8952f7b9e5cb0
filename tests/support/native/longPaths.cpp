/*
 * Works out lengths so that a path hits an exact byte count: stackUnder plans the folders without
 * touching the disk, makeFolders creates them, and pathOfLength fills the remainder.
 */
#include "longPaths.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

namespace longPaths {

Stack stackUnder(const std::string &base, long length) {
    Stack stack;
    stack.parent = base;
    // Signed: a base may leave less room than a name needs, or none.
    long room = length - long(base.size()) - 1;
    if (room < kShortestLastName) {
        stack.problem = "a base of " + std::to_string(base.size()) + " bytes leaves no last name of " +
                        std::to_string(kShortestLastName) + " bytes in a path of " + std::to_string(length);
        return stack;
    }
    // Each folder takes 201 bytes with its slash, so a room of 256 drops to 55, exactly
    // kShortestLastName; the loop cannot leave less.
    while (room > NAME_MAX) {
        stack.parent += "/" + std::string(kFolderNameLength, 'd');
        stack.folders.push_back(stack.parent);
        room -= kFolderNameLength + 1;
    }
    return stack;
}

std::string pathOfLength(const std::string &parent, long length, char first) {
    // The 2 covers the slash and `first`. A negative padding adds nothing, and the path is then
    // longer than `length`.
    long padding = length - long(parent.size()) - 2;
    return parent + "/" + first + std::string(padding > 0 ? padding : 0, 'x');
}

std::string makeFolders(const Stack &stack) {
    for (const std::string &folder : stack.folders) {
        if (mkdir(folder.c_str(), 0755) != 0) {
            return "folder " + std::to_string(folder.size()) + " bytes long: " + strerror(errno);
        }
    }
    return "";
}

}  // namespace longPaths
