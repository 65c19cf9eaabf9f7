#include "Services/FileOperations.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Foundation/FileManagerExtensions.h"
#include "Util/Descriptor.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"

namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 20;

// None covers a missing item as well as one that can't be examined. A dangling link still has a
// status, so it counts as present.
std::optional<struct stat> LinkStatus(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

// Fills data up to size bytes unless the file ends first: the count read, or
// -1 on an error.
ssize_t ReadFully(int fd, char* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        ssize_t got = ::read(fd, data + total, size - total);
        if (got < 0) {
            // A signal interrupted the read before any data came; the same read is tried again.
            if (errno == EINTR) continue;
            return -1;
        }
        // End of file: the count returned is then below size, or 0 when nothing was left.
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

bool CopyRegularFile(const std::string& source, const std::string& destination, const struct stat& status,
                     bool& created) {
    // O_NOFOLLOW makes the open fail if the source has been replaced by a link since its status
    // was read.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid()) return false;
    // O_EXCL refuses a destination that exists, even a dangling link, so created is set only for a
    // file made here. Mode 0600 keeps the contents private until the real mode is set.
    Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) return false;
    created = true;
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    // The order matters: writing changes the modification time and can clear the set-user-ID bits,
    // so mode and times follow the contents. close() comes last and counts, since some file
    // systems report a failed write only there.
    return CopyDescriptorContents(in.get(), out.get()) && ::fchmod(out.get(), status.st_mode & 07777) == 0 &&
           ::futimens(out.get(), times) == 0 && out.close();
}

bool CopySymbolicLink(const std::string& source, const std::string& destination, bool& created) {
    std::vector<char> target(256);
    for (;;) {
        ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
        if (length < 0) return false;
        // readlink cuts a long target short without an error. A result that fills the buffer may
        // be incomplete, so the buffer doubles and the call is repeated: a target of 256 bytes is
        // read again with room for 512.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            break;
        }
        target.resize(target.size() * 2);
    }
    // readlink adds no terminating NUL, but symlink needs one.
    target.push_back('\0');
    if (::symlink(target.data(), destination.c_str()) != 0) return false;
    created = true;
    return true;
}

bool CopyEntry(const std::string& source, const std::string& destination, const struct stat& status,
               bool& created);

bool CopyFolder(const std::string& source, const std::string& destination, const struct stat& status,
                bool& created) {
    // Listed before the copy exists, so a copy made inside the source is
    // never copied into itself.
    std::optional<std::vector<std::string>> names = ContentsOfDirectoryAtPath(source);
    if (!names) return false;
    // The owner needs write access while the entries are copied; a source folder with mode 0500
    // would block that if its mode were set now. mkdir also fails when the destination exists, so
    // folders are not merged.
    if (::mkdir(destination.c_str(), 0700) != 0) return false;
    created = true;
    for (const std::string& name : *names) {
        std::string from = JoinPath(source, name);
        std::optional<struct stat> entry = LinkStatus(from);
        // Not passed on: this folder is already marked as created, and removing it takes the
        // entries along.
        bool entryCreated = false;
        if (!entry || !CopyEntry(from, JoinPath(destination, name), *entry, entryCreated)) return false;
    }
    // Mode and times come after the entries, because each entry added changes the folder's
    // modification time.
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    return ::chmod(destination.c_str(), status.st_mode & 07777) == 0 &&
           ::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool CopyEntry(const std::string& source, const std::string& destination, const struct stat& status,
               bool& created) {
    if (S_ISREG(status.st_mode)) return CopyRegularFile(source, destination, status, created);
    if (S_ISLNK(status.st_mode)) return CopySymbolicLink(source, destination, created);
    if (S_ISDIR(status.st_mode)) return CopyFolder(source, destination, status, created);
    return false;  // devices, pipes and sockets are not copied
}

// Whether inner is folder itself or lies inside it, after resolving links.
bool IsSameOrInside(const std::string& inner, const std::string& folder) {
    std::error_code ec;
    std::filesystem::path resolvedFolder = std::filesystem::canonical(folder, ec);
    if (ec) return false;
    // The destination usually doesn't exist yet, so weakly_canonical resolves the part that does
    // and keeps the rest.
    std::filesystem::path resolvedInner = std::filesystem::weakly_canonical(inner, ec);
    if (ec) return false;
    // Compares whole components, so "/a/bc" is not inside "/a/b". Reaching the end of the folder's
    // path means all of its components matched.
    return std::mismatch(resolvedFolder.begin(), resolvedFolder.end(), resolvedInner.begin(), resolvedInner.end())
               .first == resolvedFolder.end();
}

bool FilesEqual(const std::string& path1, const std::string& path2, const struct stat& status1,
                const struct stat& status2) {
    // Different sizes settle the matter without opening either file.
    if (status1.st_size != status2.st_size) return false;
    Descriptor in1(::open(path1.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    Descriptor in2(::open(path2.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in1.valid() || !in2.valid()) return false;
    ::posix_fadvise(in1.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(in2.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<char[]> buffer1(new char[kChunkSize]);
    std::unique_ptr<char[]> buffer2(new char[kChunkSize]);
    for (;;) {
        // ReadFully fills each chunk unless its file ends, so unequal counts mean unequal lengths.
        // A bare read could return fewer bytes from one file and make equal files look different.
        ssize_t got1 = ReadFully(in1.get(), buffer1.get(), kChunkSize);
        ssize_t got2 = ReadFully(in2.get(), buffer2.get(), kChunkSize);
        if (got1 < 0 || got2 < 0 || got1 != got2) return false;
        if (got1 == 0) return true;
        if (std::memcmp(buffer1.get(), buffer2.get(), static_cast<std::size_t>(got1)) != 0) return false;
    }
}

std::optional<std::string> LinkTarget(const std::string& path) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return std::nullopt;
    return target.string();
}

bool FoldersEqual(const std::string& path1, const std::string& path2) {
    std::optional<std::vector<std::string>> names1 = ContentsOfDirectoryAtPath(path1);
    std::optional<std::vector<std::string>> names2 = ContentsOfDirectoryAtPath(path2);
    if (!names1 || !names2) return false;
    // The system lists entries in no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(names1->begin(), names1->end());
    std::sort(names2->begin(), names2->end());
    if (*names1 != *names2) return false;
    // Equal name lists let one list serve for both folders. ContentsEqual recurses into
    // subfolders, and all_of stops at the first difference.
    return std::all_of(names1->begin(), names1->end(), [&](const std::string& name) {
        return ContentsEqual(JoinPath(path1, name), JoinPath(path2, name));
    });
}

}  // namespace

bool CopyItem(const std::string& sourcePath, const std::string& destinationPath) {
    std::optional<struct stat> status = LinkStatus(sourcePath);
    if (!status) return false;
    // A folder copied into itself would change its own source, so this is refused before anything
    // is created. Files and links can't contain the destination and skip the test.
    if (S_ISDIR(status->st_mode) && IsSameOrInside(destinationPath, sourcePath)) return false;
    bool created = false;
    if (CopyEntry(sourcePath, destinationPath, *status, created)) return true;
    // Only what this copy made goes: an existing destination was never opened.
    if (created) RemoveItem(destinationPath);
    return false;
}

bool MoveItem(const std::string& sourcePath, const std::string& destinationPath) {
    // RENAME_NOREPLACE makes the check for an existing destination and the rename one step in the
    // kernel.
    if (::renameat2(AT_FDCWD, sourcePath.c_str(), AT_FDCWD, destinationPath.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace rename.
        if (LinkStatus(destinationPath)) return false;
        // A plain rename would replace an existing file, hence the check just before it.
        return ::rename(sourcePath.c_str(), destinationPath.c_str()) == 0;
    }
    if (errno == EXDEV) {
        // The copy stays when the source cannot be removed: nothing is lost.
        return CopyItem(sourcePath, destinationPath) && RemoveItem(sourcePath);
    }
    return false;
}

bool RemoveItem(const std::string& path) {
    std::string item = path;
    // "link/" would name the folder a link points to.
    while (item.size() > 1 && item.back() == '/') item.pop_back();
    const std::string_view last = SplitFilePath(item).name;
    if (item.empty() || item == "/" || last == "." || last == "..") return false;
    std::error_code ec;
    std::uintmax_t removed = std::filesystem::remove_all(item, ec);
    return !ec && removed > 0 && removed != static_cast<std::uintmax_t>(-1);
}

// Compares type and contents only; permissions and times play no part.
bool ContentsEqual(const std::string& path1, const std::string& path2) {
    std::optional<struct stat> status1 = LinkStatus(path1);
    std::optional<struct stat> status2 = LinkStatus(path2);
    if (!status1 || !status2) return false;
    // The same device and inode mean one and the same item, such as two hard links, so nothing has
    // to be read.
    if (status1->st_dev == status2->st_dev && status1->st_ino == status2->st_ino) return true;
    if ((status1->st_mode & S_IFMT) != (status2->st_mode & S_IFMT)) return false;
    if (S_ISREG(status1->st_mode)) return FilesEqual(path1, path2, *status1, *status2);
    if (S_ISLNK(status1->st_mode)) {
        std::optional<std::string> target1 = LinkTarget(path1);
        // Links are equal when their target texts match, whether or not the targets exist. The
        // first test keeps two unreadable links from comparing equal as none and none.
        return target1 && target1 == LinkTarget(path2);
    }
    if (S_ISDIR(status1->st_mode)) return FoldersEqual(path1, path2);
    // Distinct devices, pipes and sockets have no contents to compare and count as different.
    return false;
}
