// The custom URL schemes the window serves to its web view: the web
// application's pages ("ostrelApp"), the document's attachments
// ("ostrelEmbedded"), files by absolute path ("local") and by a path
// relative to the document's folder ("relative"), and the same resolution
// for the images of a print job.
#include "App/MacDocument.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "App/DocumentSurroundings.h"
#include "App/PrintImageFetch.h"
#include "App/SchemeUrls.h"
#include "Bridges/IndexedArchiverBridge.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Foundation/Base64Maker.h"
#include "Foundation/FileManagerExtensions.h"
#include "Foundation/PathComponents.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"
#include "kit/Log.h"

namespace {

// Local files larger than this are not read whole for a print job.
constexpr std::uint64_t kPrintImageLimit = 256ull << 20;

// An open regular file; other kinds (a FIFO, a device) are never opened for
// reading, so a link to one can neither block the main thread nor fill memory.
struct OpenFile {
    int fd = -1;
    std::uint64_t size = 0;
};

std::optional<OpenFile> OpenRegularFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat info {};
    const int fd = OpenRegularFileToRead(path, &info);
    if (fd < 0) return std::nullopt;
    return OpenFile{fd, static_cast<std::uint64_t>(info.st_size)};
}

// Takes over the descriptor and closes it on every path. The result is none when the file is over
// the limit, when memory cannot be had, or when fewer bytes arrive than the size seen at opening;
// a partly read file is not returned.
std::optional<ArchiveDataBuffer> ReadWhole(OpenFile file, std::uint64_t limit) {
    std::optional<ArchiveDataBuffer> buffer;
    ArchiveDataBuffer bytes;
    // An empty file skips the allocation and still gives a buffer, so callers can tell "empty"
    // from "not read".
    if (file.size <= limit && (file.size == 0 || bytes.Allocate(file.size))) {
        std::uint64_t done = 0;
        // One read may return less than asked: 10000 bytes can come as 6000 and then 4000. An
        // interrupted call is tried again; end of file or another error stops the loop with done
        // short of the size. Bytes added to the file after opening are not read.
        while (done < file.size) {
            const ssize_t got = ::read(file.fd, bytes.Data() + done, file.size - done);
            if (got > 0) {
                done += static_cast<std::uint64_t>(got);
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        if (done == file.size) buffer = std::move(bytes);
    }
    ::close(file.fd);
    return buffer;
}

// A font of the resources: a plain file name that resolves inside "Fonts".
std::optional<std::string> FontPath(const std::string& fontsFolder, const std::string& name) {
    // A name refused here is not even joined to the folder path.
    if (!IsSafePathComponent(name)) return std::nullopt;
    return RealPathInsideFolder(JoinPath(fontsFolder, name), fontsFolder);
}

// What an address resolves to: bytes in memory or a file to stream.
struct Resolved {
    // Resolve fills at most one of the two; both empty means not found.
    std::optional<ArchiveDataBuffer> bytes;
    std::optional<OpenFile> file;
};

}  // namespace

namespace {

Resolved Resolve(MacDocument& document, const std::string& url);

}  // namespace

// The type comes from the path in the address, not from the content, so it is known even for an
// address that resolves to nothing.
std::string MacDocument::mimeTypeForUrl(const std::string& url) { return MimeTypeForPath(ParseSchemeUrl(url).path); }

// Needs a document with a file of its own. For a document at /docs/book, "img/a.png" gives
// /docs/img/a.png.
std::optional<std::string> MacDocument::relativePathToAbsolutePath(const std::string& relativePath) const {
    if (!fileURL()) return std::nullopt;
    return StandardizedPath(DeletingLastPathComponent(*fileURL()) + "/" + relativePath);
}

kit::SchemeResponse MacDocument::startURLSchemeTask(const kit::SchemeRequest& request) {
    Resolved resolved = Resolve(*this, request.uri);
    kit::Log(std::string("MacDocument: scheme request (") + request.scheme + ") isFileLoaded = " +
             (isFileLoaded_ ? "1" : "0") + ", isFileSelected = " + (isFileSelected_ ? "1" : "0") +
             (resolved.bytes || resolved.file ? "" : ": not found"));
    const std::string type = mimeTypeForUrl(request.uri);
    kit::SchemeResponse::Headers headers = {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", type}};
    // A file is handed over as descriptor and size without being read here, so kPrintImageLimit
    // does not apply to it.
    if (resolved.file) {
        return kit::SchemeResponse::withFile(200, type, std::move(headers), resolved.file->fd, resolved.file->size);
    }
    if (resolved.bytes) {
        return kit::SchemeResponse::withBytes(200, type, std::move(headers), resolved.bytes->Bytes(),
                                              resolved.bytes->Size());
    }
    return kit::SchemeResponse::failure(404);
}

// The print job needs the bytes themselves, so a file is read whole, up to 256 << 20 = 268435456
// bytes. Bytes already in memory are returned without that limit.
std::optional<ArchiveDataBuffer> MacDocument::dataForLocalFile(const std::string& url) {
    Resolved resolved = Resolve(*this, url);
    if (resolved.file) return ReadWhole(*resolved.file, kPrintImageLimit);
    return resolved.bytes;
}

// For the schemes listed, completion runs before this method returns, with none when the address
// did not resolve. Other addresses go to FetchPrintImage, which takes over the completion.
void MacDocument::webAppRequestImage(const std::string& url, ImageCompletion completion) {
    const std::string scheme = ParseSchemeUrl(url).scheme;
    // The names are compared in lower case, although the web view registers "ostrelApp" and
    // "ostrelEmbedded"; a new scheme must be added here as well as in Resolve.
    if (scheme == "local" || scheme == "relative" || scheme == "file" || scheme == "ostrelembedded" ||
        scheme == "ostrelapp") {
        std::optional<ArchiveDataBuffer> bytes = dataForLocalFile(url);
        std::optional<Bytes> copy;
        if (bytes) copy = Bytes(bytes->Data(), bytes->Data() + bytes->Size());
        completion(url, std::move(copy));
        return;
    }
    FetchPrintImage(url, std::move(completion));
}

namespace {

Resolved Resolve(MacDocument& document, const std::string& url) {
    Resolved resolved;
    const SchemeUrl parsed = ParseSchemeUrl(url);
    if (parsed.scheme == "local" || parsed.scheme == "file") {
        resolved.file = OpenRegularFile(parsed.path);
    } else if (parsed.scheme == "ostrelembedded") {
        if (!parsed.pathComponents.empty() && document.veradureArchiver() != nullptr) {
            resolved.bytes = document.veradureArchiver()->readAttachment(parsed.pathComponents.back());
        }
    } else if (parsed.scheme == "relative") {
        std::string encoded = url;
        ReplaceAll(encoded, "relative://", "");
        const PlatformString relative = Base64Maker::decodeString(encoded);
        const std::optional<std::string> absolute =
            relative ? document.relativePathToAbsolutePath(*relative) : std::nullopt;
        if (absolute) resolved.file = OpenRegularFile(*absolute);
    } else if (parsed.scheme == "ostrelapp") {
        const std::shared_ptr<DocumentSurroundings> around = document.surroundings();
        const std::string name = WebAppMemberName(parsed);
        if (around && name.rfind("NotoSans", 0) == 0) {
            if (const std::optional<std::string> font = FontPath(around->fontsFolder(), name)) {
                resolved.file = OpenRegularFile(*font);
            }
        } else if (around && !name.empty()) {
            const std::string archive =
                EqualsIgnoreCase(parsed.host, "editor") ? around->editingBundleUrl() : around->readonlyBundleUrl();
            if (!archive.empty()) resolved.bytes = IndexedArchiverBridge::readFile(name, "webapp", archive);
        }
    }
    return resolved;
}

}  // namespace
