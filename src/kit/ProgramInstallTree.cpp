/*
 * Decides whether the running program may replace its own install folder, and does the replacing.
 * CheckInstallTree resolves both paths and yields the tree and the executable's place in it, which
 * HoldsProgram then looks for in a new tree. ReplaceInstallTree brings the new tree beside the
 * live one and swaps the two by renaming, so it relies on the write access to the parent folder
 * that CheckInstallTree has tested.
 */
#include "kit/ProgramInstallTree.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/OVFileSystemDelegate.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "kit/ShellUpdater.h"

namespace kit {

namespace {

std::string Parent(const std::string& path) { return std::string(SplitFilePath(path).folder); }
std::string Name(const std::string& path) { return std::string(SplitFilePath(path).name); }

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// AT_EACCESS tests with the effective user, the one the later renames run as.
bool MayWrite(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

InstallTreeCheck Refused(int code, std::string description) {
    InstallTreeCheck check;
    check.errorCode = code;
    check.description = std::move(description);
    return check;
}

// An empty folder of a fresh name beside path; "" when none can be made.
std::string FreshSibling(const std::string& path, const char* purpose) {
    // mkdtemp fills in the X's in place: for "/opt/app" and "update" the folder is
    // "/opt/.app.update-" plus six characters.
    std::string pattern = Parent(path) + "/." + Name(path) + "." + purpose + "-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

// "/opt/app/bin/app" gives "/opt/app"; an executable whose folder is not named "bin" gives "".
std::string InstallTreeOf(const std::string& executablePath) {
    const std::string folder = Parent(executablePath);
    if (Name(folder) != "bin") return {};
    return Parent(folder);
}

InstallTreeCheck CheckInstallTree(const std::string& installTree, const std::string& executablePath) {
    if (installTree.empty() || executablePath.empty()) {
        return Refused(kShellUpdateNotInInstallTree, "the program does not know its install tree");
    }
    const std::string tree = RealPath(installTree);
    const std::string executable = RealPath(executablePath);
    // The added slash keeps "/opt/app2/bin/app" from counting as inside "/opt/app".
    if (tree.empty() || executable.empty() || tree == "/" || executable.rfind(tree + "/", 0) != 0) {
        return Refused(kShellUpdateNotInInstallTree, "the running program is not inside its install tree");
    }
    // Keeps a shared folder from being replaced: "/usr/bin/app" lies inside "/usr", but the names
    // differ.
    if (Name(tree) != Name(executable)) {
        return Refused(kShellUpdateInstallTreeNotWritable, "the install tree is not the program's own folder");
    }
    struct stat status {};
    if (::lstat(tree.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        !MayWrite(tree) || !MayWrite(Parent(tree))) {
        return Refused(kShellUpdateInstallTreeNotWritable, "the program may not replace its install tree");
    }
    InstallTreeCheck check;
    check.tree = tree;
    // Skips the slash too: "/opt/app" has 8 characters, so "/opt/app/bin/app" is cut at 9, leaving
    // "bin/app".
    check.relativeExecutable = executable.substr(tree.size() + 1);
    return check;
}

bool MakePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // An existing folder is accepted only through this descriptor: a link or a plain file fails to
    // open, and the owner check and the chmod then act on the very same folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    const bool ours = ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ours;
}

bool HoldsProgram(const std::string& tree, const std::string& relativeExecutable) {
    struct stat status {};
    // lstat makes a link in the executable's place fail, as it is no regular file.
    return !relativeExecutable.empty() && ::lstat((tree + "/" + relativeExecutable).c_str(), &status) == 0 &&
           S_ISREG(status.st_mode) && (status.st_mode & S_IXUSR) != 0;
}

bool ReplaceInstallTree(const std::string& newTree, const std::string& installTree) {
    struct stat live {};
    if (::lstat(installTree.c_str(), &live) != 0 || !S_ISDIR(live.st_mode)) return false;
    // The new tree first moves beside the live one, onto its file system.
    const std::string incoming = FreshSibling(installTree, "update");
    if (incoming.empty()) return false;
    // rename may replace an empty folder, which is why the fresh sibling can be the target.
    if (::rename(newTree.c_str(), incoming.c_str()) != 0) {
        // Saved at once, since rmdir may overwrite errno.
        const bool otherFileSystem = errno == EXDEV;
        ::rmdir(incoming.c_str());
        if (!otherFileSystem || !gFileSystemDelegate->copyFile(newTree, incoming)) return false;
        gFileSystemDelegate->removeFile(newTree);
    }
    ::chmod(incoming.c_str(), live.st_mode & 07777);
    // Flushed before the swap, so that a crash after it does not leave the program's name on a
    // tree not yet written to disk.
    SyncFolder(incoming, FolderSync::WithItsFileSystem);

    const std::string parent = Parent(installTree);
    // The exchange is one step: the install path never goes missing, and on failure both trees
    // stay where they were.
    if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, installTree.c_str(), RENAME_EXCHANGE) == 0) {
        SyncFolder(parent, FolderSync::WithItsFileSystem);
        gFileSystemDelegate->removeFile(incoming);  // now the old tree
        return true;
    }
    // These codes mean that exchanging is not supported here; after any other error the update is
    // given up with the live tree untouched.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        gFileSystemDelegate->removeFile(incoming);
        return false;
    }
    // A file system that cannot exchange: the old tree steps aside, the new
    // one takes its name, and the old one comes back should that fail.
    const std::string old = FreshSibling(installTree, "old");
    if (old.empty() || ::rename(installTree.c_str(), old.c_str()) != 0) {
        if (!old.empty()) ::rmdir(old.c_str());
        gFileSystemDelegate->removeFile(incoming);
        return false;
    }
    if (::rename(incoming.c_str(), installTree.c_str()) != 0) {
        ::rename(old.c_str(), installTree.c_str());
        gFileSystemDelegate->removeFile(incoming);
        return false;
    }
    SyncFolder(parent, FolderSync::WithItsFileSystem);
    gFileSystemDelegate->removeFile(old);
    return true;
}

}  // namespace kit
