// A private directory filled with one object of each kind the library tells
// apart, removed with everything in it (also nesting deeper than PATH_MAX).
// A new fixture object is one row in nodes().
#ifndef NATIVEUTILS_TESTS_SCRATCH_TREE_H
#define NATIVEUTILS_TESTS_SCRATCH_TREE_H

#include <string>
#include <vector>

namespace scratch {

struct Node {
    enum Kind { File, Directory, Fifo, Link } kind;
    std::string name;    // relative to the tree
    std::string target;  // a link's stored text
};

// Every object of the tree, parents before children: file, dir, dir/sub,
// dir/sub/file, fifo, w (a directory for new links), closed (mode 0), a file
// whose name is not UTF-8, and links: link -> file, dangling -> missing,
// linkToDir -> dir, linkToFile -> file, linkToLink -> linkToDir, relative ->
// "../up/./x//y", binary -> bytes that are not UTF-8, long -> PATH_MAX - 1
// bytes, loop1 <-> loop2, self -> self, root -> /, up -> .., deep -> dir/sub,
// fifolink -> fifo.
const std::vector<Node> &nodes();

// The target of "long": the longest text Linux stores.
extern const std::string kLongTarget;

class Tree {
public:
    // Builds every node under TMPDIR (or /tmp); `nested`: also 25 levels of
    // 200-byte directory names (nested/n.../n...) with a link "backup" ->
    // ../../.. at the bottom, deeper than PATH_MAX.
    explicit Tree(bool nested = false);
    ~Tree();
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;

    const std::string &path() const { return root_; }
    // A name inside the tree; an absolute or empty name as it is.
    std::string at(const std::string &name) const;
    std::string operator/(const std::string &name) const { return at(name); }
    // Whether the name exists (its own entry, links not followed).
    bool exists(const std::string &name) const;
    // The names now in the tree's top folder that are not nodes: what a call left behind.
    std::vector<std::string> additions() const;
    // An empty string when the build went well, else what failed.
    const std::string &problem() const { return problem_; }

private:
    std::string root_;
    std::string problem_;
};

// Removes a path and, for a directory, everything below it, however deep.
void removeTree(const std::string &path);

}  // namespace scratch

#endif
