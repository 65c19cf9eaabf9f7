#include "Util/SafeFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Util/Descriptor.h"
#include "Util/PathUtils.h"

bool IsSafePathComponent(std::string_view name) {
    // The length is given because a view made from the literal alone would end before the NUL.
    constexpr std::string_view kSeparatorsAndNul("/\\\0", 3);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(kSeparatorsAndNul) == std::string_view::npos;
}

namespace {

// A failure that no system call reported: its reason goes where theirs do.
bool Refuse(int reason) {
    errno = reason;
    return false;
}

// Hands a failure's errno value to the caller that asked for it.
bool Report(bool ok, int* error) {
    if (!ok && error != nullptr) {
        *error = errno;
    }
    return ok;
}

// Keeps errno across the clean-up after a failure (closes and removals).
class KeptErrno {
public:
    KeptErrno() : saved_(errno) {}
    ~KeptErrno() { errno = saved_; }
    KeptErrno(const KeptErrno&) = delete;
    KeptErrno& operator=(const KeptErrno&) = delete;

private:
    int saved_;
};

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// A descriptor of the regular file at path, its status in st; -1 with
// errno set when it cannot be opened or is no regular file (EISDIR for a
// folder, EINVAL for anything else).
int OpenRegularFile(const std::string& path, int flags, struct stat& st) {
    if (HoldsNul(path)) {
        errno = EINVAL;  // the system call would open a shorter path
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return -1;
    }
    int reason = 0;
    if (::fstat(fd, &st) != 0) {
        reason = errno;
    } else if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    if (reason != 0) {
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

// Puts the synced file at finished in target's place and syncs the folder.
// Once the rename is done the write has succeeded, even when the folder
// cannot be synced: the new bytes are synced and in place, and what is at
// the name is what the caller wrote. Putting the old file back instead
// would take exchanging the two names, which a watch of the file (the
// document window's) takes for its file being renamed away; a power cut
// before the folder reaches the disk can at worst bring back the old file,
// whole, as on a file system that cannot sync folders at all.
bool PlaceSyncedFile(const std::string& finished, const std::string& target) {
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return Refuse(EISDIR);
    }
    if (::rename(finished.c_str(), target.c_str()) != 0) {
        return false;
    }
    SyncFolder(FolderOfFilePath(target));
    return true;
}

std::string RandomSuffix() {
    std::uint64_t value = 0;
    // GRND_NONBLOCK keeps an early start of the system from stalling here. The fallback puts the
    // process id in the upper half and a counter in the lower: process 1 gets "0000000100000001"
    // on its first call. Uniqueness is not taken for granted, since Create tries again when a name
    // exists.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        static std::atomic<std::uint64_t> counter{0};
        value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// ".<name>." then 16 hexadecimal digits and ".tmp": the temporary of a write
// of the file at path, in its folder. The name is cut to stay within the
// 255 bytes a name may have.
std::string TemporaryPrefix(const std::string& path) {
    std::string prefix(1, '.');
    prefix.append(SplitFilePath(path).name.substr(0, 200)).push_back('.');
    return prefix;
}
constexpr std::size_t kSuffixDigits = 16;
constexpr std::string_view kTemporaryEnding = ".tmp";

// A temporary file beside the target; removed unless committed.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        KeptErrno kept;
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }

    // mode: the exact mode to give the file; without one, 0666 less the umask.
    bool Create(const std::string& target, std::optional<mode_t> mode) {
        if (target.empty() || HoldsNul(target) || target.back() == '/') {
            return Refuse(EINVAL);
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = TemporaryPathFor(target);
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                  mode.value_or(0666));
            if (fd >= 0) {
                fd_ = fd;
                path_ = std::move(candidate);
                // The umask may have taken bits from a mode asked for exactly.
                return !mode.has_value() || ::fchmod(fd_, *mode) == 0;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    int fd() const { return fd_; }

    bool Write(const char* data, std::size_t size) { return WriteAllToDescriptor(fd_, data, size); }

    // Syncs and closes the file, and puts it in target's place.
    bool Commit(const std::string& target) {
        const int fd = fd_;
        fd_ = -1;
        int reason = ::fsync(fd) == 0 ? 0 : errno;
        if (::close(fd) != 0 && reason == 0) {
            reason = errno;
        }
        if (reason != 0) {
            return Refuse(reason);
        }
        if (!PlaceSyncedFile(path_, target)) {
            return false;
        }
        path_.clear();
        return true;
    }

private:
    int fd_ = -1;
    std::string path_;
};

// The mode of the file now at path, when there is one.
std::optional<mode_t> ExistingMode(const std::string& path) {
    struct stat st {};
    // stat follows links, so for a link this is the mode of the file it leads to. Only the
    // permission bits are kept, without set-user-ID, set-group-ID and sticky.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_mode & 0777;
    }
    return std::nullopt;
}

bool WriteBytes(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
    TemporaryFile file;
    // The first step to fail skips the rest, and the destructor then removes the temporary.
    return file.Create(path, mode) && file.Write(bytes.data(), bytes.size()) && file.Commit(path);
}

// Copies what remains of source into a new file that takes target's place,
// with mode (exactly; without one, 0666 less the umask). With a stamp, the
// copy gets it as its modification time, and *copied is its status as the
// file system keeps it.
bool CopyIntoPlace(int source, const std::string& target, std::optional<mode_t> mode, const timespec* stamp,
                   struct stat* copied) {
    TemporaryFile file;
    if (!file.Create(target, mode) || !CopyDescriptorContents(source, file.fd())) {
        return false;
    }
    if (stamp != nullptr) {
        const timespec times[2] = {*stamp, *stamp};
        if (::futimens(file.fd(), times) != 0 || ::fstat(file.fd(), copied) != 0) {
            return false;
        }
    }
    return file.Commit(target);
}

timespec ToTimespec(std::chrono::system_clock::time_point time) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    timespec spec{};
    spec.tv_sec = static_cast<time_t>(since.count() / 1000000000);
    spec.tv_nsec = static_cast<long>(since.count() % 1000000000);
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

bool WriteFileAtomically(const std::string& path, std::string_view bytes, int* error) {
    return Report(WriteBytes(path, bytes, ExistingMode(path)), error);
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode, int* error) {
    return Report(WriteBytes(path, bytes, mode & 0777), error);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& sourcePath, int* error) {
    struct stat st {};
    const Descriptor source(OpenRegularFile(sourcePath, 0, st));
    const bool ok = source.get() >= 0 &&
                    CopyIntoPlace(source.get(), path, ExistingMode(path).value_or(st.st_mode & 0777), nullptr, nullptr);
    return Report(ok, error);
}

std::optional<std::chrono::system_clock::time_point> ReplaceFileWithCopy(
    const std::string& sourcePath, const std::string& targetPath, std::chrono::system_clock::time_point stamp,
    int* error) {
    struct stat st {};
    const Descriptor source(OpenRegularFile(sourcePath, 0, st));
    const timespec time = ToTimespec(stamp);
    struct stat copied {};
    if (!Report(source.get() >= 0 && CopyIntoPlace(source.get(), targetPath, ExistingMode(targetPath), &time, &copied),
                error)) {
        return std::nullopt;
    }
    // Saves that a crash ended before their rename left their temporaries
    // beside the document; this good save is the time to clear them.
    RemoveStaleTemporaries(targetPath);
    return FromTimespec(copied.st_mtim);
}

bool SyncAndRenameIntoPlace(const std::string& finishedPath, const std::string& path, int* error) {
    if (HoldsNul(finishedPath) || path.empty() || HoldsNul(path) || path.back() == '/') {
        return Report(Refuse(EINVAL), error);
    }
    if (!SyncFile(finishedPath) || !PlaceSyncedFile(finishedPath, path)) {
        KeptErrno kept;
        ::unlink(finishedPath.c_str());
        return Report(false, error);
    }
    return true;
}

std::string TemporaryPathFor(const std::string& path) {
    return JoinFilePath(FolderOfFilePath(path), TemporaryPrefix(path) + RandomSuffix() + std::string(kTemporaryEnding));
}

bool CopyFileContents(const std::string& sourcePath, const std::string& destinationPath, int* error) {
    struct stat st {};
    const Descriptor source(OpenRegularFile(sourcePath, 0, st));
    return source.get() >= 0 ? CopyDescriptorToNewFile(source.get(), destinationPath, st.st_mode & 0777, error)
                             : Report(false, error);
}

bool CopyDescriptorToNewFile(int source, const std::string& destinationPath, mode_t mode, int* error) {
    if (HoldsNul(destinationPath)) {
        return Report(Refuse(EINVAL), error);
    }
    const int destination =
        ::open(destinationPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (destination < 0) {
        return Report(false, error);
    }
    bool copied = CopyDescriptorContents(source, destination);
    int reason = copied ? 0 : errno;
    if (::close(destination) != 0 && copied) {
        copied = false;
        reason = errno;
    }
    if (!copied) {
        ::unlink(destinationPath.c_str());
        errno = reason;
    }
    return Report(copied, error);
}

void RemoveStaleTemporaries(const std::string& path) {
    if (path.empty() || HoldsNul(path) || path.back() == '/') {
        return;
    }
    const std::string prefix = TemporaryPrefix(path);
    const int folder = ::open(FolderOfFilePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    DIR* entries = ::fdopendir(folder);
    if (entries == nullptr) {
        ::close(folder);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix.size() + kSuffixDigits + kTemporaryEnding.size() || !name.starts_with(prefix) ||
            !name.ends_with(kTemporaryEnding)) {
            continue;
        }
        const std::string_view digits = name.substr(prefix.size(), kSuffixDigits);
        if (std::all_of(digits.begin(), digits.end(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
            stale.emplace_back(name);
        }
    }
    for (const std::string& name : stale) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
    ::closedir(entries);  // closes folder too
}

bool SyncFile(const std::string& path, int* error) {
    struct stat st {};
    const int fd = OpenRegularFile(path, O_NOFOLLOW, st);
    if (fd < 0) {
        return Report(false, error);
    }
    int reason = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && reason == 0) {
        reason = errno;
    }
    return Report(reason == 0 || Refuse(reason), error);
}

bool SyncFolder(const std::string& folder, FolderSync what) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool fileSystemSynced = what == FolderSync::Entries || ::syncfs(fd) == 0;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced && fileSystemSynced;
}

std::optional<HeldFile> HeldFile::Open(const std::string& path, Links links) {
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        return std::nullopt;
    }
    // Takes ownership at once, so each return below closes the descriptor.
    HeldFile held(fd);
    struct stat byDescriptor {};
    struct stat byPath {};
    // The descriptor's name in /proc must lead to this very file.
    if (::fstat(fd, &byDescriptor) != 0 || !S_ISREG(byDescriptor.st_mode) || ::stat(held.path_.c_str(), &byPath) != 0 ||
        byPath.st_ino != byDescriptor.st_ino || byPath.st_dev != byDescriptor.st_dev) {
        return std::nullopt;
    }
    return held;
}

// Descriptor 5 gives "/proc/self/fd/5". The path holds only in this process and while the
// descriptor is open, but keeps leading to the file after a rename or removal of its original
// name.
HeldFile::HeldFile(int fd) : fd_(fd), path_("/proc/self/fd/" + std::to_string(fd)) {}

// The source is left with -1 so that its destructor does not close the descriptor now held here.
HeldFile::HeldFile(HeldFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

// The swap hands this object's old descriptor to other, whose destructor closes it; assigning an
// object to itself changes nothing.
HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    return *this;
}

HeldFile::~HeldFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// A link is reported as Link even when its target is missing. None covers any lstat failure, so it
// can also mean a folder that may not be searched.
PathKind KindAt(const std::string& path) {
    struct stat st {};
    if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0) {
        return PathKind::None;
    }
    if (S_ISREG(st.st_mode)) return PathKind::File;
    if (S_ISDIR(st.st_mode)) return PathKind::Folder;
    if (S_ISLNK(st.st_mode)) return PathKind::Link;
    return PathKind::Other;
}

namespace {

std::optional<std::string> ReadContents(const std::string& path, int* error, int flags, std::uint64_t maxBytes) {
    // Non-blocking, so that a pipe is refused instead of waiting for a writer.
    struct stat st {};
    const Descriptor fd(OpenRegularFile(path, O_NONBLOCK | flags, st));
    if (fd.get() < 0) {
        Report(false, error);
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        Report(Refuse(EFBIG), error);
        return std::nullopt;
    }
    int failure = 0;
    std::string bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got > 0) {
                bytes.append(buffer, static_cast<std::size_t>(got));
                if (bytes.size() > maxBytes) {  // it grew while it was read
                    failure = EFBIG;
                    break;
                }
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                failure = errno;
                break;
            }
        }
    } catch (const std::exception&) {
        failure = ENOMEM;
    }
    if (failure != 0) {
        Report(Refuse(failure), error);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::string> ReadFileContents(const std::string& path, int* error, std::uint64_t maxBytes) {
    return ReadContents(path, error, 0, maxBytes);
}

std::optional<std::string> ReadFileContentsNoLink(const std::string& path, int* error, std::uint64_t maxBytes) {
    return ReadContents(path, error, O_NOFOLLOW, maxBytes);
}

int OpenRegularFileToRead(const std::string& path, struct stat* status) {
    struct stat st {};
    const int fd = OpenRegularFile(path, O_NONBLOCK, st);
    if (fd >= 0 && status != nullptr) {
        *status = st;
    }
    return fd;
}

bool WriteAllToDescriptor(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        if (written == 0) {
            return Refuse(EIO);  // nothing written, and no reason given
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

namespace {

// Copies from `from` (at *offset when given, else at its position) to `to`'s
// position: `length` bytes, or everything that remains when toEnd. The kernel
// copies where the two file systems allow it; reads and writes take over
// from where it stopped where they do not.
bool CopyBytesBetween(int from, off_t* offset, std::uint64_t length, bool toEnd, int to) {
    constexpr std::uint64_t kKernelChunk = std::uint64_t{1} << 30;
    bool kernel = true;
    while (toEnd || length > 0) {
        const std::size_t chunk = static_cast<std::size_t>(toEnd ? kKernelChunk : std::min(length, kKernelChunk));
        const ssize_t copied = ::copy_file_range(from, offset, to, nullptr, chunk, 0);
        if (copied > 0) {
            length -= toEnd ? 0 : static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied == 0) {
            return toEnd || Refuse(EIO);  // the source ended early
        }
        if (errno == EINTR) {
            continue;
        }
        // Not between these file systems or kinds of file.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            kernel = false;
            break;
        }
        return false;
    }
    if (kernel) {
        return true;
    }
    constexpr std::uint64_t kBufferSize = std::uint64_t{1} << 20;
    std::vector<char> buffer(static_cast<std::size_t>(toEnd ? kBufferSize : std::clamp<std::uint64_t>(length, 1, kBufferSize)));
    while (toEnd || length > 0) {
        const std::size_t want =
            static_cast<std::size_t>(toEnd ? buffer.size() : std::min<std::uint64_t>(length, buffer.size()));
        const ssize_t got = offset != nullptr ? ::pread(from, buffer.data(), want, *offset)
                                              : ::read(from, buffer.data(), want);
        if (got == 0) {
            return toEnd || Refuse(EIO);
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!WriteAllToDescriptor(to, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
        if (offset != nullptr) {
            *offset += got;
        }
        length -= toEnd ? 0 : static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

// Starts at from's current position, so a descriptor that was already read from gives only the
// rest.
bool CopyDescriptorContents(int from, int to) { return CopyBytesBetween(from, nullptr, 0, true, to); }

bool CopyDescriptorRange(int from, std::uint64_t offset, std::uint64_t length, int to) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return Refuse(EINVAL);
    }
    off_t position = static_cast<off_t>(offset);
    return CopyBytesBetween(from, &position, length, false, to);
}
