/*
 * Runs the window's archive operations on one VeradureArchiver, one at a time. Each member
 * function takes the bridge's mutex for its whole body, so a call from the saving thread and one
 * from the main thread can't overlap inside the archiver. The static functions work on paths or
 * JSON alone and take no lock.
 */
#include "Bridges/VeradureArchiverBridge.h"

#include "Archive/VeradureArchiver.h"

// Without a lock from the document, the bridge makes one of its own, shared with nobody else.
VeradureArchiverBridge::VeradureArchiverBridge(const std::string& workingDirectory)
    : VeradureArchiverBridge(workingDirectory, std::make_shared<std::recursive_mutex>()) {}

// The lock must not be null, as each member function dereferences it unchecked. It has to be
// recursive: a save that already holds it calls these methods on the same thread, which would
// deadlock on a plain mutex.
VeradureArchiverBridge::VeradureArchiverBridge(const std::string& workingDirectory,
                                               std::shared_ptr<std::recursive_mutex> lock)
    : mutex_(std::move(lock)), wrappedArchiver(std::make_unique<VeradureArchiver>(workingDirectory)) {}

// Stays in this file because deleting the archiver needs its full type, which the header lacks.
VeradureArchiverBridge::~VeradureArchiverBridge() = default;

bool VeradureArchiverBridge::loadUnknownFile(const std::string& path, bool* isVersion2) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    // A local stands in for the optional out parameter, since the archiver takes a reference. The
    // caller's flag is written even when loading fails, so the return value has to be checked
    // first.
    bool version2 = false;
    bool loaded = wrappedArchiver->LoadUnknownFile(path, version2);
    if (isVersion2 != nullptr) *isVersion2 = version2;
    return loaded;
}

bool VeradureArchiverBridge::loadArchive(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->LoadArchive(path);
}

bool VeradureArchiverBridge::loadV2Zip(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->LoadV2Zip(path);
}

std::int64_t VeradureArchiverBridge::getFileVersion() {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->GetFileVersion();
}

PlatformString VeradureArchiverBridge::readVeradureJson() {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    // The conversion also happens under the lock, so the text is finished before another thread
    // can change the archive.
    return ToNSString(wrappedArchiver->ReadVeradureJson());
}

bool VeradureArchiverBridge::updateVeradureJson(const std::string& json) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->UpdateVeradureJson(json);
}

std::optional<ArchiveDataBuffer> VeradureArchiverBridge::readAttachment(const std::string& fileId) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    // A member stored with no bytes counts as absent in the format.
    ArchiveDataBuffer bytes = wrappedArchiver->ReadAttachment(fileId);
    // The caller can't tell an empty attachment from a missing one: both come back as nullopt, and
    // a buffer that is returned holds at least one byte.
    if (bytes.Size() == 0) return std::nullopt;
    return bytes;
}

bool VeradureArchiverBridge::extractAttachment(const std::string& fileId, const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->ExtractAttachment(fileId, path);
}

std::string VeradureArchiverBridge::extractAttachmentToCacheFolder(const std::string& fileId,
                                                                   const std::string& cacheFolder) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->ExtractAttachmentToCacheFolder(fileId, cacheFolder);
}

bool VeradureArchiverBridge::extractAttachmentsToFolder(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->ExtractAttachmentsToFolder(folder);
}

bool VeradureArchiverBridge::addAttachmentWithFileIdentifier(const std::string& fileId, const std::string& fileName,
                                                             const std::string& filePath) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->AddAttachment(fileId, fileName, filePath);
}

bool VeradureArchiverBridge::eraseAttachment(const std::string& fileId) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->EraseAttachment(fileId);
}

bool VeradureArchiverBridge::updateWithAttachmentList(const std::vector<std::string>& fileIds) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->UpdateWithAttachmentList(fileIds);
}

std::string VeradureArchiverBridge::embeddedPathForAttachment(const std::string& fileId) {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->EmbeddedPathForAttachment(fileId);
}

std::string VeradureArchiverBridge::currentPath() {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    return wrappedArchiver->CurrentPath();
}

// Being static, this and the two functions below have no bridge and no mutex, so they are not
// serialised with calls on a bridge.
std::vector<std::string> VeradureArchiverBridge::linksForSandboxFromJson(const std::string& json) {
    return VeradureArchiver::LinksForSandboxFromJson(json);
}

bool VeradureArchiverBridge::extractArchive(const std::string& archivePath, const std::string& folder) {
    return VeradureArchiver::ExtractArchive(archivePath, folder);
}

bool VeradureArchiverBridge::writeArchive(const std::string& archivePath, const std::string& folder) {
    // The arguments swap places here. Both are strings, so the compiler would accept the wrong
    // order; extractArchive above keeps its order.
    return VeradureArchiver::WriteArchive(folder, archivePath);
}
