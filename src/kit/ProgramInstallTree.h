#pragma once
// The program's own install tree, and the private folder where an update is
// prepared: whether the program may replace its tree, and the replacement
// itself, done so that the tree is at every moment either the old one or the
// new one.
#include <string>

namespace kit {

struct InstallTreeCheck {
    // 0 when the program may replace its tree, else the updater's code
    // (kShellUpdateNotInInstallTree, kShellUpdateInstallTreeNotWritable).
    int errorCode = 0;
    std::string description;
    // The tree and the executable inside it, links resolved.
    std::string tree;
    std::string relativeExecutable;
};

// The install tree of the executable at <tree>/bin/<program>: <tree>, judged
// from where the executable lies and never from a prefix fixed at build time
// ("cmake --install --prefix" may put it anywhere). "" for an executable in
// no folder named bin, such as the build folder's.
std::string InstallTreeOf(const std::string& executablePath);

// The program may replace its tree when the running executable lies inside
// it, the tree is named as the executable is (a tree of the program's own,
// never a shared prefix such as /usr or /usr/local), it belongs to the user
// the program runs as, and that user may write it and the folder holding it.
InstallTreeCheck CheckInstallTree(const std::string& installTree, const std::string& executablePath);

// Makes path a folder only its owner may use (0700), or narrows the one there
// after checking that it is a folder of this user and no link.
bool MakePrivateFolder(const std::string& path);

// The file at relativeExecutable inside tree is a regular file its owner may run.
bool HoldsProgram(const std::string& tree, const std::string& relativeExecutable);

// Puts newTree in installTree's place with one rename (an exchange, where the
// file system has it; else two, undone on failure), keeping the old tree
// until the new one is in place and removing it afterwards. newTree is used
// up. False, with installTree as it was, on any failure.
bool ReplaceInstallTree(const std::string& newTree, const std::string& installTree);

}  // namespace kit
