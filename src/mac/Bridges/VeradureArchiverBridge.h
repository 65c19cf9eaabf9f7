#pragma once
// The document window's road to its veradure archiver: each method forwards
// to the one archiver the bridge owns. Calls on one bridge are serialised
// here, since the window saves on a saving thread and does everything else
// on the main thread. The lock may be the document's own, which its save
// holds across several calls and the copy of the archive.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/PlatformText.h"
#include "Util/ArchiveDataBuffer.h"

class VeradureArchiver;

class VeradureArchiverBridge {
public:
    explicit VeradureArchiverBridge(const std::string& workingDirectory);
    VeradureArchiverBridge(const std::string& workingDirectory, std::shared_ptr<std::recursive_mutex> lock);
    ~VeradureArchiverBridge();
    VeradureArchiverBridge(const VeradureArchiverBridge&) = delete;
    VeradureArchiverBridge& operator=(const VeradureArchiverBridge&) = delete;

    // isVersion2 may be null.
    bool loadUnknownFile(const std::string& path, bool* isVersion2);
    bool loadArchive(const std::string& path);
    bool loadV2Zip(const std::string& path);
    std::int64_t getFileVersion();
    // Platform text: none when the stored JSON is not valid UTF-8 (the window
    // counts that as a failed read), cut at a NUL.
    PlatformString readVeradureJson();
    bool updateVeradureJson(const std::string& json);
    // The attachment's bytes as read (no copy); none when neither archive holds it.
    std::optional<ArchiveDataBuffer> readAttachment(const std::string& fileId);
    bool extractAttachment(const std::string& fileId, const std::string& path);
    // extractAttachment:toCacheFolder: (the selector's first piece names the
    // bool operation above too); "" on failure.
    std::string extractAttachmentToCacheFolder(const std::string& fileId, const std::string& cacheFolder);
    bool extractAttachmentsToFolder(const std::string& folder);
    bool addAttachmentWithFileIdentifier(const std::string& fileId, const std::string& fileName,
                                         const std::string& filePath);
    bool eraseAttachment(const std::string& fileId);
    bool updateWithAttachmentList(const std::vector<std::string>& fileIds);
    std::string embeddedPathForAttachment(const std::string& fileId);
    std::string currentPath();

    static std::vector<std::string> linksForSandboxFromJson(const std::string& json);
    static bool extractArchive(const std::string& archivePath, const std::string& folder);
    // The archive is the first argument here and the second of the core operation.
    static bool writeArchive(const std::string& archivePath, const std::string& folder);

private:
    std::shared_ptr<std::recursive_mutex> mutex_;
    std::unique_ptr<VeradureArchiver> wrappedArchiver;
};
