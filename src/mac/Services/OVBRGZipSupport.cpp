// Zip and unzip of the file-system service, over minizip.
//
// Unzipping takes outside input (older documents come from other people), so
// every entry name is taken apart into safe components, folders are entered
// one at a time without following links, and nothing is ever written through
// a link: a link inside the destination is replaced, never followed. Entries
// that the archive marks as links, devices or pipes are not extracted, and
// entries that would expand beyond reason (ExpansionLimits) are refused
// before anything of them is written.
#include "Services/OVBRGFileSystemDelegate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "Foundation/PathComponents.h"
#include "Foundation/PlatformText.h"
#include "Util/Descriptor.h"
#include "Util/GuidFactory.h"
#include "Util/SafeFiles.h"

namespace {

constexpr std::size_t kChunkSize = 65536;
// "Version made by" hosts whose external attributes carry a Unix mode.
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostDarwin = 19;
constexpr unsigned kMsDosFolderAttribute = 0x10;
constexpr unsigned kUtf8NameFlag = 0x800;
constexpr unsigned kEncryptedFlag = 0x1;

// ---- unzip ------------------------------------------------------------------

constexpr std::uint64_t kMaxExpandedBytes = std::uint64_t{16} << 30;
constexpr std::uint64_t kMaxExpansionRatio = 1000;
constexpr std::uint64_t kRatioFreeBytes = std::uint64_t{1} << 20;

// What the entries of one zip may expand to. An entry is judged by the sizes
// the zip records for it before anything of it is written (minizip never
// reads more than the recorded size), and by where its stored bytes lie: two
// entries on the same bytes would write them twice.
class ExpansionLimits {
public:
    explicit ExpansionLimits(std::uint64_t zipSize) : zipSize_(zipSize) {}

    bool Admit(std::uint64_t expanded, std::uint64_t stored, std::uint64_t storedAt) {
        if (storedAt > zipSize_ || stored > zipSize_ - storedAt || !Bounded(expanded, stored) ||
            !Bounded(total_ + expanded, zipSize_)) {
            return false;
        }
        const std::uint64_t end = storedAt + stored;
        auto next = stored_.lower_bound(storedAt);
        if (stored != 0 && ((next != stored_.end() && next->first < end) ||
                            (next != stored_.begin() && std::prev(next)->second > storedAt))) {
            return false;
        }
        if (stored != 0) stored_.emplace(storedAt, end);
        total_ += expanded;
        return true;
    }

private:
    static bool Bounded(std::uint64_t expanded, std::uint64_t stored) {
        return expanded <= kMaxExpandedBytes &&
               (expanded <= kRatioFreeBytes || expanded / kMaxExpansionRatio <= stored);
    }

    std::uint64_t zipSize_;
    std::uint64_t total_ = 0;
    std::map<std::uint64_t, std::uint64_t> stored_;  // start -> end of each admitted entry's stored bytes
};

// A zip opened for reading, and the size of its file.
struct OpenedZip {
    unzFile zip = nullptr;
    std::uint64_t size = 0;
};

voidpf ZCALLBACK HandOverStream(voidpf, const void* stream, int) { return const_cast<void*>(stream); }

// The path is opened without waiting (the open of a pipe would wait for a
// writer) and must be a regular file; minizip then reads that very file.
OpenedZip OpenZipForReading(const std::string& path) {
    struct stat status {};
    const int fd = OpenRegularFileToRead(path, &status);
    if (fd < 0) return {};
    FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        ::close(fd);
        return {};
    }
    zlib_filefunc64_def functions{};
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = HandOverStream;
    // minizip closes the stream from here on, also when it cannot open the zip.
    return {unzOpen2_64(stream, &functions), static_cast<std::uint64_t>(status.st_size)};
}

// The components of an entry name below the destination; nothing for a name
// that is absolute, climbs with "..", or holds a component that is not a safe
// single name. Empty and "." components are dropped.
std::optional<std::vector<std::string>> EntryComponents(const std::string& name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string component = name.substr(start, end - start);
        if (!component.empty() && component != ".") {
            if (!IsSafePathComponent(component)) return std::nullopt;
            components.push_back(std::move(component));
        }
        start = end + 1;
    }
    if (components.empty()) return std::nullopt;
    return components;
}

// Enters (making when missing) each folder of the components below root; a
// link or a file in the way fails.
Descriptor OpenFolders(int rootFd, std::vector<std::string>::const_iterator begin,
                       std::vector<std::string>::const_iterator end) {
    Descriptor current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (auto component = begin; component != end && current.valid(); ++component) {
        if (::mkdirat(current.get(), component->c_str(), 0777) != 0 && errno != EEXIST) return Descriptor();
        current = Descriptor(
            ::openat(current.get(), component->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

struct EntryInfo {
    std::string name;
    unz_file_info64 info{};
    // The Unix mode the archive stores, when it stores one.
    std::optional<mode_t> mode;

    bool isFolder() const {
        if (mode) return S_ISDIR(*mode);
        return (!name.empty() && name.back() == '/') || (info.external_fa & kMsDosFolderAttribute) != 0;
    }
    bool isRegularFile() const { return mode ? S_ISREG(*mode) : !isFolder(); }
};

std::optional<EntryInfo> CurrentEntry(unzFile zip) {
    EntryInfo entry;
    if (unzGetCurrentFileInfo64(zip, &entry.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return std::nullopt;
    entry.name.resize(entry.info.size_filename);
    if (unzGetCurrentFileInfo64(zip, &entry.info, entry.name.data(), entry.info.size_filename + 1, nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
        return std::nullopt;
    }
    unsigned host = static_cast<unsigned>(entry.info.version >> 8);
    mode_t mode = static_cast<mode_t>(entry.info.external_fa >> 16);
    if ((host == kHostUnix || host == kHostDarwin) && (mode & S_IFMT) != 0) entry.mode = mode;
    return entry;
}

// The archive's local date of the entry, as the system's time.
struct timespec EntryTime(const tm_unz& date) {
    struct tm local {};
    local.tm_year = static_cast<int>(date.tm_year) - 1900;
    local.tm_mon = static_cast<int>(date.tm_mon);
    local.tm_mday = static_cast<int>(date.tm_mday);
    local.tm_hour = static_cast<int>(date.tm_hour);
    local.tm_min = static_cast<int>(date.tm_min);
    local.tm_sec = static_cast<int>(date.tm_sec);
    local.tm_isdst = -1;
    return {std::mktime(&local), 0};
}

// The stored permissions without setuid, setgid and sticky bits, and never
// fewer than the owner needs.
mode_t MaskedMode(mode_t stored, mode_t ownerNeeds) { return (stored & 0777) | ownerNeeds; }

bool ExtractFolderEntry(int rootFd, const std::vector<std::string>& components, const EntryInfo& entry) {
    Descriptor folder = OpenFolders(rootFd, components.begin(), components.end());
    if (!folder.valid()) return false;
    return !entry.mode || ::fchmod(folder.get(), MaskedMode(*entry.mode, S_IRWXU)) == 0;
}

// Reads the opened current entry to its end and closes it, handing each
// chunk to sink; false when a read, the sink or the final check fails.
bool ReadOpenedEntry(unzFile zip, std::uint64_t expected, const std::function<bool(const char*, std::size_t)>& sink) {
    std::vector<char> chunk(kChunkSize);
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        int read = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (read == 0) break;
        total += read > 0 ? static_cast<std::uint64_t>(read) : 0;
        if (read < 0 || total > expected || !sink(chunk.data(), static_cast<std::size_t>(read))) {
            ok = false;
            break;
        }
    }
    // Reports a CRC mismatch once the whole entry was read.
    return unzCloseCurrentFile(zip) == UNZ_OK && ok;
}

// The current entry opened, when it may be written at all.
bool OpenAdmittedEntry(unzFile zip, const EntryInfo& entry, ExpansionLimits& limits) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    if (limits.Admit(entry.info.uncompressed_size, entry.info.compressed_size, unzGetCurrentFileZStreamPos64(zip))) {
        return true;
    }
    unzCloseCurrentFile(zip);
    return false;
}

bool ExtractFileEntry(unzFile zip, int rootFd, const std::vector<std::string>& components, const EntryInfo& entry,
                      ExpansionLimits& limits) {
    Descriptor folder = OpenFolders(rootFd, components.begin(), components.end() - 1);
    if (!folder.valid() || !OpenAdmittedEntry(zip, entry, limits)) return false;
    const char* leaf = components.back().c_str();
    // Whatever file or link is there goes (a link is removed, not followed);
    // a folder stays and fails the entry.
    struct stat existing {};
    if (::fstatat(folder.get(), leaf, &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(existing.st_mode)) {
        ::unlinkat(folder.get(), leaf, 0);
    }
    Descriptor file(::openat(folder.get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) {
        unzCloseCurrentFile(zip);
        return false;
    }
    struct timespec times[2] = {EntryTime(entry.info.tmu_date), EntryTime(entry.info.tmu_date)};
    const int fd = file.get();
    bool ok = ReadOpenedEntry(zip, entry.info.uncompressed_size,
                              [fd](const char* bytes, std::size_t size) { return WriteAllToDescriptor(fd, bytes, size); }) &&
              (!entry.mode || ::fchmod(fd, MaskedMode(*entry.mode, S_IRUSR | S_IWUSR)) == 0) &&
              ::futimens(fd, times) == 0;
    ok = file.close() && ok;
    if (!ok) ::unlinkat(folder.get(), leaf, 0);
    return ok;
}

// The entry's components when it is one that unzipping writes as a file.
std::optional<std::vector<std::string>> FileEntryComponents(const EntryInfo& entry) {
    std::optional<std::vector<std::string>> components = EntryComponents(entry.name);
    // Links, devices, pipes, sockets and encrypted entries are never made.
    if (!components || (entry.info.flag & kEncryptedFlag) != 0 || entry.isFolder() || !entry.isRegularFile()) {
        return std::nullopt;
    }
    return components;
}

bool ExtractCurrentEntry(unzFile zip, int rootFd, ExpansionLimits& limits) {
    std::optional<EntryInfo> entry = CurrentEntry(zip);
    if (!entry) return false;
    if (entry->isFolder()) {
        std::optional<std::vector<std::string>> components = EntryComponents(entry->name);
        if (!components || (entry->info.flag & kEncryptedFlag) != 0) return false;
        return ExtractFolderEntry(rootFd, *components, *entry);
    }
    std::optional<std::vector<std::string>> components = FileEntryComponents(*entry);
    return components && ExtractFileEntry(zip, rootFd, *components, *entry, limits);
}

// The zip's file entries, read one by one.
class MinizipReader : public OVZipReader {
public:
    static std::unique_ptr<MinizipReader> Open(const std::string& path) {
        const OpenedZip opened = OpenZipForReading(path);
        unzFile zip = opened.zip;
        if (zip == nullptr) return nullptr;
        std::unique_ptr<MinizipReader> reader(new MinizipReader(zip));
        ExpansionLimits limits(opened.size);
        int step = unzGoToFirstFile(zip);
        for (; step == UNZ_OK; step = unzGoToNextFile(zip)) {
            std::optional<EntryInfo> entry = CurrentEntry(zip);
            std::optional<std::vector<std::string>> components = entry ? FileEntryComponents(*entry) : std::nullopt;
            unz64_file_pos position{};
            if (!components || unzGetFilePos64(zip, &position) != UNZ_OK || !OpenAdmittedEntry(zip, *entry, limits)) {
                continue;
            }
            unzCloseCurrentFile(zip);
            std::string joined;
            for (const std::string& component : *components) joined += (joined.empty() ? "" : "/") + component;
            reader->entries_.push_back({std::move(joined), entry->info.uncompressed_size});
            reader->positions_.push_back(position);
        }
        // A zip whose directory cannot be read to its end is no zip to stream.
        return step == UNZ_END_OF_LIST_OF_FILE ? std::move(reader) : nullptr;
    }

    ~MinizipReader() override { unzClose(zip_); }

    const std::vector<Entry>& entries() const override { return entries_; }

    bool read(std::size_t index, const std::function<bool(const char*, std::size_t)>& sink) override {
        return index < entries_.size() && unzGoToFilePos64(zip_, &positions_[index]) == UNZ_OK &&
               unzOpenCurrentFile(zip_) == UNZ_OK && ReadOpenedEntry(zip_, entries_[index].size, sink);
    }

private:
    explicit MinizipReader(unzFile zip) : zip_(zip) {}

    unzFile zip_;
    std::vector<Entry> entries_;
    std::vector<unz64_file_pos> positions_;
};

// ---- zip --------------------------------------------------------------------

struct ZipSource {
    std::string path;
    std::string entryName;  // folders end in "/"
    struct stat status {};
};

// The item and, for a folder, everything below it, under names that begin
// with prefix. Links inside folders are neither followed nor stored. False
// when something cannot be read.
bool CollectSources(const std::string& path, const struct stat& status, const std::string& prefix,
                    bool includeItself, std::vector<ZipSource>& sources) {
    if (S_ISREG(status.st_mode) && includeItself) {
        sources.push_back({path, prefix, status});
        return true;
    }
    if (!S_ISDIR(status.st_mode)) return false;
    if (includeItself) sources.push_back({path, prefix + "/", status});
    std::error_code ec;
    std::filesystem::directory_iterator entries(path, ec);
    if (ec) return false;
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const std::string& name : names) {
        std::string child = path + "/" + name;
        struct stat childStatus {};
        if (::lstat(child.c_str(), &childStatus) != 0) {
            ok = false;
        } else if (S_ISREG(childStatus.st_mode) || S_ISDIR(childStatus.st_mode)) {
            ok = CollectSources(child, childStatus, includeItself ? prefix + "/" + name : name, true, sources) && ok;
        }
    }
    return ok;
}

// The item named by the caller, a link followed.
std::optional<struct stat> ItemStatus(const PlatformString& path) {
    struct stat status {};
    if (!path || ::stat(path->c_str(), &status) != 0) return std::nullopt;
    return status;
}

zip_fileinfo EntryFileInfo(const struct stat& status) {
    zip_fileinfo info{};
    struct tm local {};
    time_t seconds = status.st_mtim.tv_sec;
    if (::localtime_r(&seconds, &local) != nullptr) {
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    }
    info.external_fa = (static_cast<uLong>(status.st_mode) & 0xFFFF) << 16;
    if (S_ISDIR(status.st_mode)) info.external_fa |= kMsDosFolderAttribute;
    return info;
}

bool AddSource(zipFile zip, const ZipSource& source) {
    bool folder = S_ISDIR(source.status.st_mode);
    bool large = !folder && static_cast<std::uint64_t>(source.status.st_size) >= 0xFFFFFFFFull;
    zip_fileinfo info = EntryFileInfo(source.status);
    uLong madeBy = (kHostUnix << 8) | (large ? 45 : 20);
    if (zipOpenNewFileInZip4_64(zip, source.entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                folder ? 0 : Z_DEFLATED, folder ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, kUtf8NameFlag,
                                large ? 1 : 0) != ZIP_OK) {
        return false;
    }
    bool ok = true;
    if (!folder) {
        Descriptor file(::open(source.path.c_str(), O_RDONLY | O_CLOEXEC));
        ok = file.valid();
        std::vector<char> chunk(kChunkSize);
        while (ok) {
            ssize_t read = ::read(file.get(), chunk.data(), chunk.size());
            if (read < 0 && errno == EINTR) continue;
            if (read <= 0) {
                ok = read == 0;
                break;
            }
            ok = zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(read)) == ZIP_OK;
        }
    }
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// Writes the sources into a new file beside zipPath and renames it into place
// once complete, so a failure leaves what was at zipPath.
bool WriteZip(const std::vector<ZipSource>& sources, const std::string& zipPath) {
    std::string temporary = zipPath + ".tmp-" + GuidFactory::NewGuidString();
    zipFile zip = zipOpen64(temporary.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const ZipSource& source : sources) {
        if (!(ok = AddSource(zip, source))) break;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    ok = ok && ::rename(temporary.c_str(), zipPath.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

bool OVBRGFileSystemDelegate::zipDirectory(const std::string& folderPath, const std::string& zipPath) {
    PlatformString folder = ToNSString(folderPath);
    PlatformString zip = ToNSString(zipPath);
    std::optional<struct stat> status = ItemStatus(folder);
    std::vector<ZipSource> sources;
    return zip && status && S_ISDIR(status->st_mode) && CollectSources(*folder, *status, "", false, sources) &&
           WriteZip(sources, *zip);
}

bool OVBRGFileSystemDelegate::zipItems(const std::vector<std::string>& itemPaths, const std::string& zipPath) {
    PlatformString zip = ToNSString(zipPath);
    if (!zip) return false;
    std::vector<ZipSource> sources;
    for (const std::string& itemPath : itemPaths) {
        PlatformString item = ToNSString(itemPath);
        std::optional<struct stat> status = ItemStatus(item);
        if (!status || !CollectSources(*item, *status, LastPathComponent(*item), true, sources)) return false;
    }
    return WriteZip(sources, *zip);
}

bool OVBRGFileSystemDelegate::unzipFile(const std::string& zipPath, const std::string& destinationPath) {
    PlatformString zipName = ToNSString(zipPath);
    PlatformString destination = ToNSString(destinationPath);
    if (!zipName || !destination || !createDirectory(*destination)) return false;
    Descriptor root(::open(destination->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return false;
    const OpenedZip opened = OpenZipForReading(*zipName);
    unzFile zip = opened.zip;
    if (zip == nullptr) return false;
    ExpansionLimits limits(opened.size);
    bool ok = true;
    int step = unzGoToFirstFile(zip);
    while (step == UNZ_OK) {
        // A refused or failed entry fails the whole answer; the others are still extracted.
        ok = ExtractCurrentEntry(zip, root.get(), limits) && ok;
        step = unzGoToNextFile(zip);
    }
    ok = step == UNZ_END_OF_LIST_OF_FILE && ok;
    unzClose(zip);
    return ok;
}

std::unique_ptr<OVZipReader> OVBRGFileSystemDelegate::openZip(const std::string& zipPath) {
    PlatformString zipName = ToNSString(zipPath);
    if (!zipName) return nullptr;
    return MinizipReader::Open(*zipName);
}
