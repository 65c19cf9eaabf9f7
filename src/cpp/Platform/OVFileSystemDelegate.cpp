/*
 * Builds whole-file reads and writes, multi-item copying and some default answers on the
 * delegate's own primitives, such as openInputStream and copyFile. Text and binary reads share one
 * helper that measures the stream, asks the caller's lambda for storage of that size and fills it
 * in one call. Writes share another that closes the stream before judging success. A failed open,
 * allocation or short read comes back as ok false with an empty result.
 */
#include "Platform/OVFileSystemDelegate.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "Rtf/RtfReader.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"

OVFileSystemDelegate* gFileSystemDelegate = nullptr;

namespace {

// The length of a stream that was just opened, leaving it at the start; -1
// when it reports none (a stream over something that is not a plain file).
std::streamoff StreamLength(std::istream& in) {
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    return in.good() ? length : -1;
}

// Reads exactly length bytes into the storage that allocate hands out.
template <typename Allocate>
bool ReadWholeStream(std::ifstream& in, Allocate allocate) {
    if (!in.good()) return false;
    std::streamoff length = StreamLength(in);
    // The cap keeps the cast to size_t lossless: where size_t has 32 bits the limit is 2147483647,
    // so a file of 3000000000 bytes is refused rather than cut.
    if (length < 0 || static_cast<std::uint64_t>(length) > std::numeric_limits<std::size_t>::max() / 2) {
        return false;
    }
    char* storage = nullptr;
    // Resizing a string can throw either exception; both become an ordinary failed read.
    try {
        storage = allocate(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // Null storage means a refused allocation only when bytes are expected; an empty file reads 0
    // bytes and succeeds.
    if (storage == nullptr && length > 0) return false;
    in.read(storage, length);
    // A file that shrank after it was measured fails here; one that grew is read up to the
    // measured length.
    return in.gcount() == length;
}

// Takes the stream by value, so it is closed here while its state can still be tested; a
// destructor would hide a failed flush.
bool WriteWholeStream(std::ofstream out, const char* bytes, std::size_t size) {
    if (!out.good()) return false;
    out.write(bytes, static_cast<std::streamsize>(size));
    out.close();  // flushes; a failed flush or close sets the fail bit
    return !out.fail();
}

}  // namespace

OVZipReader::~OVZipReader() = default;

OVFileSystemDelegate::~OVFileSystemDelegate() = default;

bool OVFileSystemDelegate::copyItemsToDirectory(const std::vector<std::string>& itemPaths,
                                                const std::string& folderPath) {
    if (!isDirectory(folderPath) && !createDirectory(folderPath)) return false;
    bool allCopied = true;
    for (const std::string& item : itemPaths) {
        std::string target = JoinPath(folderPath, GetFileName(item));
        bool copied = isDirectory(item) ? copyDirectory(item, target) : copyFile(item, target);
        // The copy has already run before this test, so one failure makes the result false but
        // does not stop the remaining items.
        allCopied = allCopied && copied;
    }
    return allCopied;
}

std::string OVFileSystemDelegate::applicationFolderPath() { return parentPath(applicationPath()); }

std::uint64_t OVFileSystemDelegate::fileSize(const std::string& path) {
    std::ifstream in = openInputStream(path);
    // A result of 0 can mean an empty file, one that did not open or one without a measurable
    // length.
    if (!in.good()) return 0;
    std::streamoff length = StreamLength(in);
    return length < 0 ? 0 : static_cast<std::uint64_t>(length);
}

std::string OVFileSystemDelegate::readTextFile(const std::string& path, bool& ok) {
    std::ifstream in = openInputStream(path);
    std::string bytes;
    ok = ReadWholeStream(in, [&bytes](std::size_t size) {
        bytes.resize(size);
        return bytes.data();
    });
    // The string was resized before reading, so a short read would otherwise leave it at full
    // length with an unfilled tail.
    if (!ok) bytes.clear();
    return bytes;
}

ArchiveDataBuffer OVFileSystemDelegate::readBinaryFile(const std::string& path, bool& ok) {
    std::ifstream in = openInputStream(path);
    ArchiveDataBuffer buffer;
    ok = ReadWholeStream(in, [&buffer](std::size_t size) {
        // A refused allocation is passed on as null, which the helper turns into a failure.
        return buffer.Allocate(size) ? reinterpret_cast<char*>(buffer.Data()) : nullptr;
    });
    if (!ok) buffer = ArchiveDataBuffer();
    return buffer;
}

std::string OVFileSystemDelegate::readRtfAsText(const std::string& path, bool& ok) {
    std::ifstream in = openInputStream(path);
    return RtfToText(in, ok);  // a stream that did not open gives "" and ok false
}

std::string OVFileSystemDelegate::readRtfFirstParagraph(const std::string& path, bool& ok) {
    std::ifstream in = openInputStream(path);
    return RtfFirstParagraphToText(in, ok);
}

bool OVFileSystemDelegate::writeTextFile(const std::string& path, const std::string& bytes) {
    return WriteWholeStream(openOutputStream(path), bytes.data(), bytes.size());
}

bool OVFileSystemDelegate::writeBinaryFile(const std::string& path, const std::vector<char>& bytes) {
    return WriteWholeStream(openOutputStream(path), bytes.data(), bytes.size());
}

bool OVFileSystemDelegate::translatePath(const std::string& in, std::string& out) {
    out = in;
    return true;
}

bool OVFileSystemDelegate::platformFlag() { return true; }

std::string OVFileSystemDelegate::platformValueC() { return {}; }

std::unique_ptr<OVZipReader> OVFileSystemDelegate::openZip(const std::string&) { return nullptr; }

bool OVFileSystemDelegate::IsHttpUrl(const std::string& text) {
    return StartsWithIgnoreCase(text, "http://") || StartsWithIgnoreCase(text, "https://");
}

bool OVFileSystemDelegate::isUtf8TextFile(const std::string& path) {
    bool ok = false;
    std::string bytes = readTextFile(path, ok);
    // Testing ok first keeps an unreadable file, whose bytes are empty, from being judged as text.
    return ok && IsValidUtf8(bytes);
}
