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

bool IsSafePathComponent(std::string_view name) {
    constexpr std::string_view kSeparatorsAndNul("/\\\0", 3);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(kSeparatorsAndNul) == std::string_view::npos;
}

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Makes the folder's entries durable where the file system can (some cannot
// sync a folder at all, EINVAL); see PlaceSyncedFile for why its outcome
// decides nothing.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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
        return false;
    }
    if (::rename(finished.c_str(), target.c_str()) != 0) {
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}

std::string RandomSuffix() {
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        static std::atomic<std::uint64_t> counter{0};
        value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// ".<name>." then 16 hexadecimal digits and ".tmp": the temporary of a write
// of the file named name, in its folder. The name is cut to stay within the
// 255 bytes a name may have.
std::string TemporaryPrefix(const std::string& name) {
    std::string prefix(1, '.');
    prefix.append(name, 0, 200).push_back('.');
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
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }

    // mode: the exact mode to give the file; without one, 0666 less the umask.
    bool Create(const std::string& target, std::optional<mode_t> mode) {
        if (target.empty() || target.find('\0') != std::string::npos || target.back() == '/') {
            return false;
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
        const bool synced = ::fsync(fd) == 0;
        if (::close(fd) != 0 || !synced) {
            return false;
        }
        if (!PlaceSyncedFile(path_, target)) {
            return false;
        }
        path_.clear();
        return true;
    }

    static std::string GetName(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

private:
    int fd_ = -1;
    std::string path_;
};

// The mode of the file now at path, when there is one.
std::optional<mode_t> ExistingMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_mode & 0777;
    }
    return std::nullopt;
}

bool WriteBytes(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
    TemporaryFile file;
    return file.Create(path, mode) && file.Write(bytes.data(), bytes.size()) && file.Commit(path);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    return WriteBytes(path, bytes, ExistingMode(path));
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    return WriteBytes(path, bytes, mode & 0777);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& sourcePath) {
    if (sourcePath.find('\0') != std::string::npos) {
        return false;
    }
    const int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(source, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        const std::optional<mode_t> existing = ExistingMode(path);
        TemporaryFile file;
        ok = file.Create(path, existing.value_or(st.st_mode & 0777)) && CopyDescriptorContents(source, file.fd()) && file.Commit(path);
    }
    ::close(source);
    return ok;
}

bool SyncAndRenameIntoPlace(const std::string& finishedPath, const std::string& path) {
    if (finishedPath.find('\0') != std::string::npos || path.empty() || path.find('\0') != std::string::npos ||
        path.back() == '/') {
        return false;
    }
    if (!SyncFile(finishedPath) || !PlaceSyncedFile(finishedPath, path)) {
        ::unlink(finishedPath.c_str());
        return false;
    }
    return true;
}

std::string TemporaryPathFor(const std::string& path) {
    const std::string folder = FolderOf(path);
    return (folder == "/" ? "/" : folder + "/") + TemporaryPrefix(TemporaryFile::GetName(path)) + RandomSuffix() +
           std::string(kTemporaryEnding);
}

bool CopyFileContents(const std::string& sourcePath, const std::string& destinationPath) {
    if (sourcePath.find('\0') != std::string::npos || destinationPath.find('\0') != std::string::npos) {
        return false;
    }
    const int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return false;
    }
    struct stat st {};
    bool copied = false;
    if (::fstat(source, &st) == 0 && S_ISREG(st.st_mode)) {
        const int destination = ::open(destinationPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                       st.st_mode & 0777);
        if (destination >= 0) {
            copied = CopyDescriptorContents(source, destination);
            copied = ::close(destination) == 0 && copied;
            if (!copied) {
                ::unlink(destinationPath.c_str());
            }
        }
    }
    ::close(source);
    return copied;
}

void RemoveStaleTemporaries(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos || path.back() == '/') {
        return;
    }
    const std::string prefix = TemporaryPrefix(TemporaryFile::GetName(path));
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    const bool synced = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

std::optional<HeldFile> HeldFile::Open(const std::string& path, Links links) {
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        return std::nullopt;
    }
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

HeldFile::HeldFile(int fd) : fd_(fd), path_("/proc/self/fd/" + std::to_string(fd)) {}

HeldFile::HeldFile(HeldFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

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

std::optional<std::string> ReadContents(const std::string& path, int* error, int flags) {
    const auto fail = [error](int code) -> std::optional<std::string> {
        if (error != nullptr) {
            *error = code;
        }
        return std::nullopt;
    };
    if (path.find('\0') != std::string::npos) {
        return fail(EINVAL);  // the system call would open a shorter path
    }
    // Non-blocking, so that a pipe is refused below instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) {
        return fail(errno);
    }
    int failure = 0;
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure = errno;
    } else if (!S_ISREG(st.st_mode)) {
        failure = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else {
        try {
            bytes.reserve(static_cast<std::size_t>(st.st_size));
            char buffer[65536];
            for (;;) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got > 0) {
                    bytes.append(buffer, static_cast<std::size_t>(got));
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
    }
    ::close(fd);
    return failure == 0 ? std::optional<std::string>(std::move(bytes)) : fail(failure);
}

}  // namespace

std::optional<std::string> ReadFileContents(const std::string& path, int* error) { return ReadContents(path, error, 0); }

std::optional<std::string> ReadFileContentsNoLink(const std::string& path, int* error) {
    return ReadContents(path, error, O_NOFOLLOW);
}

bool WriteAllToDescriptor(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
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
            return toEnd;  // the source ended early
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
            return toEnd;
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

bool CopyDescriptorContents(int from, int to) { return CopyBytesBetween(from, nullptr, 0, true, to); }

bool CopyDescriptorRange(int from, std::uint64_t offset, std::uint64_t length, int to) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    off_t position = static_cast<off_t>(offset);
    return CopyBytesBetween(from, &position, length, false, to);
}
