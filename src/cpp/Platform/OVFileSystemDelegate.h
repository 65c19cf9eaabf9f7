#pragma once
// The core's road to the file system: listing, copying, moving and removing,
// the program's own folders, path pieces, file streams, whole-file reads and
// writes, RTF read as text, zip, image scaling and downloads. One instance
// lives for the whole process behind gFileSystemDelegate; core code always
// calls through that pointer.
//
// Paths are UTF-8 with "/" separators. Failures are answers: false, "", an
// empty vector, 0, or ok set to false. A folder operation that answers ""
// has failed; never join a name to that answer.
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Util/ArchiveDataBuffer.h"

// A zip read entry by entry, without extracting it to a folder first. It
// lists the entries that unzipFile would write as files, under the same
// limits, and reads their bytes.
class OVZipReader {
public:
    struct Entry {
        std::string path;        // its safe components joined by "/"
        std::uint64_t size = 0;  // as the zip records it; a read never yields more
    };

    virtual ~OVZipReader();
    // In the zip's order.
    virtual const std::vector<Entry>& entries() const = 0;
    // Hands the entry's bytes to sink in turn; false when they cannot be read
    // or fail the zip's check, or when sink answers false, which stops it.
    virtual bool read(std::size_t index, const std::function<bool(const char* bytes, std::size_t size)>& sink) = 0;
};

// One file of a download request: its address, where it goes, and the most
// bytes its body may have (a longer body fails the item as soon as it passes
// that). The address must already be one the caller may reach; the service
// follows redirects to https only.
struct DownloadFileItem {
    DownloadFileItem(std::string url_, std::string destinationPath_, std::uint64_t maxBytes_)
        : url(std::move(url_)), destinationPath(std::move(destinationPath_)), maxBytes(maxBytes_) {}

    std::string url;
    std::string destinationPath;
    std::uint64_t maxBytes;
};

class OVFileSystemDelegate {
public:
    virtual ~OVFileSystemDelegate();

    // Entries directly in the folder, files and folders alike, whose extension
    // is one of the given ones exactly (case included); every entry when the
    // list is empty. Each answer is folder + "/" + name, in listing order.
    virtual std::vector<std::string> listFilesWithExtensions(const std::string& folderPath,
                                                             const std::vector<std::string>& extensions) = 0;
    // Entries whose whole name matches the pattern, in which "*" stands for
    // any run and every other character keeps its regular-expression meaning.
    virtual std::vector<std::string> listFilesMatching(const std::string& folderPath,
                                                       const std::string& pattern) = 0;
    // A file or a whole folder; the destination must not exist yet.
    virtual bool copyFile(const std::string& sourcePath, const std::string& destinationPath) = 0;
    // The destination must not exist yet.
    virtual bool moveItem(const std::string& sourcePath, const std::string& destinationPath) = 0;
    virtual bool copyDirectory(const std::string& sourcePath, const std::string& destinationPath) = 0;
    // Copies each item into the folder under its own name, going on after a
    // failure; true only when every copy succeeded.
    virtual bool copyItemsToDirectory(const std::vector<std::string>& itemPaths, const std::string& folderPath);
    // A file, or a folder with everything in it; false when nothing was removed.
    virtual bool removeFile(const std::string& path) = 0;
    virtual bool removeDirectory(const std::string& path) = 0;
    virtual bool fileExists(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;

    virtual std::string applicationPath() = 0;
    virtual std::string applicationFolderPath();
    // The program's per-user folders, created when missing.
    virtual std::string appSupportFolderPath() = 0;
    virtual std::string appSupportSubfolderPath(const std::string& name) = 0;
    virtual std::string cacheFolderPath() = 0;
    virtual std::string cacheSubfolderPath(const std::string& name) = 0;
    virtual std::string platformFolderPathA() = 0;
    virtual std::string platformFolderPathB() = 0;
    // Makes the folder with its missing parents; for an existing path, whether
    // it is a folder.
    virtual bool createDirectory(const std::string& path) = 0;
    // Whole seconds since 1970-01-01 UTC; 0 when it cannot be read.
    virtual std::uint32_t lastModifiedTimestamp(const std::string& path) = 0;

    virtual std::string pathExtension(const std::string& path) = 0;
    virtual std::string lastPathComponent(const std::string& path) = 0;
    virtual std::string parentPath(const std::string& path) = 0;
    virtual std::string parentPathWithoutExtension(const std::string& path) = 0;
    // path expressed relative to folderPath.
    virtual std::string relativePath(const std::string& folderPath, const std::string& path) = 0;
    virtual std::string resolvePath(const std::string& basePath, const std::string& relativePath) = 0;
    virtual std::string currentDirectoryPath() = 0;

    // Binary streams; a stream in the failed state when the file cannot be
    // opened. The output stream truncates.
    virtual std::ofstream openOutputStream(const std::string& path) = 0;
    virtual std::ifstream openInputStream(const std::string& path) = 0;
    // Size in bytes; 0 when it cannot be read.
    virtual std::uint64_t fileSize(const std::string& path);
    // The whole file, byte for byte.
    virtual std::string readTextFile(const std::string& path, bool& ok);
    virtual ArchiveDataBuffer readBinaryFile(const std::string& path, bool& ok);
    // Both exist and hold the same bytes (folders: the same entries, compared
    // in turn).
    virtual bool filesAreEqual(const std::string& path1, const std::string& path2) = 0;
    virtual std::string readRtfAsText(const std::string& path, bool& ok);
    virtual std::string readRtfFirstParagraph(const std::string& path, bool& ok);
    // Replace the file with exactly these bytes; false when the file could not
    // be opened, written or closed.
    virtual bool writeTextFile(const std::string& path, const std::string& bytes);
    virtual bool writeBinaryFile(const std::string& path, const std::vector<char>& bytes);
    virtual bool translatePath(const std::string& in, std::string& out);
    virtual bool platformFlag();

    virtual bool zipDirectory(const std::string& folderPath, const std::string& zipPath) = 0;
    virtual bool zipItems(const std::vector<std::string>& itemPaths, const std::string& zipPath) = 0;
    // Zips come from other people: an entry is not written when it would
    // expand beyond 16 GiB, beyond 1000 times the bytes the zip stores for it
    // (past its first MiB), or onto bytes another entry stores, nor once the
    // entries together would go beyond 16 GiB or 1000 times the zip's size.
    virtual bool unzipFile(const std::string& zipPath, const std::string& destinationPath) = 0;
    // nullptr when the file is no zip, or when this service reads zips only
    // by unzipFile.
    virtual std::unique_ptr<OVZipReader> openZip(const std::string& zipPath);
    virtual bool scaleImage(const std::string& sourcePath, const std::string& outputPath, std::int32_t maxWidth,
                            std::int32_t maxHeight) = 0;
    // Answers one request identifier; the completion runs once, later, on the
    // main thread, after the last item has ended (also for no items), unless
    // the request is cancelled first.
    virtual std::vector<std::string> downloadFiles(const std::vector<DownloadFileItem>& items,
                                                   std::function<void()> completion) = 0;
    virtual void cancelDownload(const std::vector<std::string>& requestIds) = 0;
    virtual std::string platformValueC();

    static bool IsHttpUrl(const std::string& text);
    bool isUtf8TextFile(const std::string& path);
};

// Set before main by the platform layer; never reset.
extern OVFileSystemDelegate* gFileSystemDelegate;
