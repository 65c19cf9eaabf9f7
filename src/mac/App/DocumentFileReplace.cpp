/*
 * Replaces a file by copying the source into a temporary next to the target, stamping it and
 * renaming it into place. Until that rename the target is only looked at, so each earlier failure
 * just closes the descriptors, removes any temporary and answers none.
 */
#include "App/DocumentFileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Util/SafeFiles.h"

namespace {

timespec ToTimespec(std::chrono::system_clock::time_point time) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    timespec spec{};
    spec.tv_sec = static_cast<time_t>(since.count() / 1000000000);
    spec.tv_nsec = static_cast<long>(since.count() % 1000000000);
    // Division rounds toward zero, so times before 1970 can leave negative nanoseconds, which
    // timespec does not allow: -1.5 s splits into -1 s and -500000000 ns, and becomes -2 s and
    // 500000000 ns.
    if (spec.tv_nsec < 0) {
        spec.tv_nsec += 1000000000;
        --spec.tv_sec;
    }
    return spec;
}

std::chrono::system_clock::time_point FromTimespec(const timespec& spec) {
    const auto since = std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ReplaceFileWithCopy(
    const std::string& sourcePath, const std::string& targetPath, std::chrono::system_clock::time_point stamp) {
    // c_str would end at an embedded zero byte and so name a different file.
    if (sourcePath.find('\0') != std::string::npos || targetPath.find('\0') != std::string::npos) return std::nullopt;
    const int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return std::nullopt;
    struct stat sourceInfo {};
    if (::fstat(source, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) {
        ::close(source);
        return std::nullopt;
    }
    struct stat targetInfo {};
    const bool replacing = ::stat(targetPath.c_str(), &targetInfo) == 0 && S_ISREG(targetInfo.st_mode);
    // Only the permission bits are carried over. A new file asks for 0666, which the process's
    // umask then narrows.
    const mode_t mode = replacing ? (targetInfo.st_mode & 0777) : 0666;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryPathFor(targetPath);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        // Only a name already taken is worth another try; other errors, such as a missing folder,
        // would repeat.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        ::close(source);
        return std::nullopt;
    }
    const timespec times[2] = {ToTimespec(stamp), ToTimespec(stamp)};
    struct stat written {};
    // fchmod is needed because the umask also narrowed the mode given to open. The time is set
    // after the copy, since writing would move it again.
    bool ok = (!replacing || ::fchmod(fd, mode) == 0) && CopyDescriptorContents(source, fd) &&
              ::futimens(fd, times) == 0 && ::fstat(fd, &written) == 0;
    ::close(source);
    // close comes first in the expression so that it runs even after a failure; its own error
    // counts too, as some file systems report a failed write only then.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    // Synced, put in place and the folder synced, as every writer of the
    // user's files does; it removes the copy when that fails.
    if (!SyncAndRenameIntoPlace(temporary, targetPath)) return std::nullopt;
    // Saves that a crash ended before their rename left their temporaries
    // beside the document; this good save is the time to clear them.
    RemoveStaleTemporaries(targetPath);
    return FromTimespec(written.st_mtim);
}
