/*
 * Builds a directory of fixture objects from one table and takes it apart again through directory
 * descriptors, which keeps the paths below the root short however deep the tree is. The Tree
 * constructor makes a unique folder, runs make() over nodes() in order, then makeNested() on
 * request; the destructor hands the root to removeTree(), also after a partly failed build. The
 * same table tells additions() which top-level names belong to the tree.
 */
#include "scratchTree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace scratch {

const std::string kLongTarget(PATH_MAX - 1, 't');

const std::vector<Node> &nodes() {
    static const std::vector<Node> rows = {
        {Node::File, "file", ""},
        {Node::Directory, "dir", ""},
        {Node::Directory, "dir/sub", ""},
        {Node::File, "dir/sub/file", ""},
        {Node::Fifo, "fifo", ""},
        {Node::Directory, "w", ""},
        {Node::Directory, "closed", ""},
        {Node::File, "\xff\xfe-not-utf8", ""},
        {Node::Link, "link", "file"},
        {Node::Link, "dangling", "missing"},
        {Node::Link, "linkToDir", "dir"},
        {Node::Link, "linkToFile", "file"},
        {Node::Link, "linkToLink", "linkToDir"},
        {Node::Link, "relative", "../up/./x//y"},
        {Node::Link, "binary", "\xff\xfe\x80"},
        {Node::Link, "long", kLongTarget},
        {Node::Link, "loop1", "loop2"},
        {Node::Link, "loop2", "loop1"},
        {Node::Link, "self", "self"},
        {Node::Link, "root", "/"},
        {Node::Link, "up", ".."},
        {Node::Link, "deep", "dir/sub"},
        {Node::Link, "fifolink", "fifo"},
    };
    return rows;
}

namespace {

std::string make(int top, const Node &node) {
    int result = 0;
    switch (node.kind) {
        case Node::File: {
            int fd = openat(top, node.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            result = fd < 0 ? -1 : close(fd);
            break;
        }
        case Node::Directory:
            result = mkdirat(top, node.name.c_str(), node.name == "closed" ? 0 : 0755);
            break;
        case Node::Fifo:
            result = mkfifoat(top, node.name.c_str(), 0644);
            break;
        case Node::Link:
            // The target is stored without being looked up, so dangling and self links succeed,
            // and loop1 can be made before loop2 exists.
            result = symlinkat(node.target.c_str(), top, node.name.c_str());
            break;
    }
    return result == 0 ? "" : node.name + ": " + strerror(errno);
}

// One level at a time, each relative to the last: the full path is too long
// for any single call.
std::string makeNested(int top) {
    if (mkdirat(top, "nested", 0755) != 0) {
        return std::string("nested: ") + strerror(errno);
    }
    int at = openat(top, "nested", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string component(200, 'n');
    // Each level adds 201 bytes, so 25 levels give 5025, above Linux's PATH_MAX of 4096. A failed
    // step leaves `at` negative, which ends the loop.
    for (int level = 0; level < 25 && at >= 0; ++level) {
        int next = -1;
        if (mkdirat(at, component.c_str(), 0755) == 0) {
            next = openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        close(at);
        at = next;
    }
    if (at < 0) {
        return std::string("nesting: ") + strerror(errno);
    }
    // The text is resolved from the folder holding the link, so three steps up from level 25 lead
    // to level 22.
    int linked = symlinkat("../../..", at, "backup");
    close(at);
    return linked == 0 ? "" : std::string("backup link: ") + strerror(errno);
}

// Removes depth first, keeping one directory open per level, and reports no failures. O_NOFOLLOW
// makes a link fail to open, so the link itself is unlinked; without it the "root" link would lead
// the recursion into /.
void removeAt(int parent, const char *name) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A directory of mode 0 cannot be opened: open it up first.
        struct stat status;
        // fchmodat with flags 0 follows links, so the type check, which does not, must come first:
        // otherwise a link's target could have its mode changed.
        if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) &&
            fchmodat(parent, name, 0700, 0) == 0) {
            fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
    }
    if (fd < 0) {
        unlinkat(parent, name, 0);
        return;
    }
    // The stream takes over fd and closedir closes it; fd is closed by hand only when fdopendir
    // fails.
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (struct dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            removeAt(dirfd(dir), entry->d_name);
        }
    }
    closedir(dir);
    unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

void removeTree(const std::string &path) { removeAt(AT_FDCWD, path.c_str()); }

Tree::Tree(bool nested) {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/nativeutils-test.XXXXXX";
    // mkdtemp writes the final name over the X's in place, so `pattern` then holds the real path.
    // root_ is set only on success, so after a failure the destructor has nothing to remove.
    if (mkdtemp(&pattern[0]) == nullptr) {
        problem_ = "mkdtemp " + pattern + ": " + strerror(errno);
        return;
    }
    root_ = pattern;
    int top = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const Node &node : nodes()) {
        // Later nodes are still tried after a failure, but only the first reason is kept.
        std::string failed = make(top, node);
        if (problem_.empty() && !failed.empty()) {
            problem_ = failed;
        }
    }
    if (nested && problem_.empty()) {
        problem_ = makeNested(top);
    }
    close(top);
}

Tree::~Tree() {
    if (!root_.empty()) {
        removeTree(root_);
    }
}

std::string Tree::at(const std::string &name) const {
    return name.empty() || name[0] == '/' ? name : root_ + "/" + name;
}

bool Tree::exists(const std::string &name) const {
    struct stat status;
    return lstat(at(name).c_str(), &status) == 0;
}

std::vector<std::string> Tree::additions() const {
    std::vector<std::string> found;
    DIR *dir = opendir(root_.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Entries read here are single names, so rows such as "dir/sub" never match, and things
        // added inside subfolders go unseen.
        bool known = name == "." || name == ".." || name == "nested" ||
                     std::any_of(nodes().begin(), nodes().end(), [&](const Node &node) { return node.name == name; });
        if (!known) {
            found.push_back(name);
        }
    }
    closedir(dir);
    return found;
}

}  // namespace scratch
