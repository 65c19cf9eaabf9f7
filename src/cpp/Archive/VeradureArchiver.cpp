#include "Archive/VeradureArchiver.h"

#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Archive/ArchiveInputFile.h"
#include "Archive/IndexedArchiver.h"
#include "Archive/VeradureDocument.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/GuidFactory.h"
#include "Util/JsonScan.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"

namespace {

using namespace VeradureDocument;

ArchiveFileKey AttachmentKey(const std::string& fileId) { return {kAttachmentsBlock, fileId, ""}; }

// One attachment as it lies in an archive.
using StoredAttachment = ArchiveMemberLocation;

// The attachments block of the archive in table order; empty when it cannot be read.
std::vector<StoredAttachment> ReadStoredAttachments(const std::string& path) {
    return IndexedArchiver::LocateBlockFiles(path, kAttachmentsBlock);
}

// The put that moves an attachment's stored bytes from one archive into
// another as they are, keeping how they are stored.
ArchiveChange MoveAttachment(const StoredAttachment& attachment, const std::string& sourceArchive) {
    return ArchiveChange::PutStoredMember(AttachmentKey(attachment.fileIdentifier), sourceArchive, attachment.location);
}

// The first row of each identifier (lookups find the first) that holds bytes.
std::unordered_map<std::string, const StoredAttachment*> HeldById(const std::vector<StoredAttachment>& rows) {
    std::unordered_map<std::string, const StoredAttachment*> held;
    for (const StoredAttachment& row : rows) {
        if (row.location.storedSize > 0) held.emplace(row.fileIdentifier, &row);
    }
    return held;
}

// A display name made one safe path component: separators and NUL become
// "_", and "." or ".." give way to a plain name.
std::string SafeFileName(std::string name) {
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    return IsSafePathComponent(name) ? name : std::string("attachment");
}

}  // namespace

VeradureArchiver::VeradureArchiver(const std::string& workingDirectory)
    : workingDirectory(workingDirectory),
      archivePath(JoinPath(workingDirectory, GuidFactory::NewGuidString())),
      archiveSparePath(JoinPath(workingDirectory, GuidFactory::NewGuidString())),
      erasedArchivePath(JoinPath(workingDirectory, GuidFactory::NewGuidString())),
      erasedSparePath(JoinPath(workingDirectory, GuidFactory::NewGuidString())),
      documentBlocks{kAttachmentsBlock, kVeradureBlock},
      erasedBlocks{kAttachmentsBlock} {
    IndexedArchiver::CreateArchive(archivePath, documentBlocks);
    IndexedArchiver::CreateArchive(erasedArchivePath, erasedBlocks);
}

bool VeradureArchiver::LoadUnknownFile(const std::string& path, bool& isVersion2) {
    isVersion2 = !IsVeradureArchive(path);
    return isVersion2 ? LoadV2Zip(path) : LoadArchive(path);
}

bool VeradureArchiver::LoadArchive(const std::string& path) {
    // The file a link leads to is copied, never the link itself, so that no
    // write to the working copy can reach the user's file; and it is copied
    // from the descriptor that was found to be a regular file. The previous
    // working archive stays current until the copy is complete.
    const std::unique_ptr<ArchiveInputFile> document = ArchiveInputFile::Open(path);
    if (!document) return false;
    if (gFileSystemDelegate->fileExists(archiveSparePath)) gFileSystemDelegate->removeFile(archiveSparePath);
    if (!CopyDescriptorToNewFile(document->Descriptor(), archiveSparePath, 0600)) return false;
    std::swap(archivePath, archiveSparePath);
    return true;
}

std::string VeradureArchiver::ReadVeradureJson() {
    const ArchiveFileKey key{kVeradureBlock, kVeradureMember, ""};
    ArchiveDataBuffer buffer = IndexedArchiver::ReadFile(ArchiveHolding(key), key);
    if (buffer.Size() == 0) buffer = IndexedArchiver::ReadFile(ArchiveHolding(key), key);
    std::string json(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
    versionText_ = buffer;
    return json;
}

std::int64_t VeradureArchiver::GetFileVersion() const {
    // The version of the JSON last read or stored, read from it when it is
    // first asked for: saves, which store the whole text each time, do not
    // pay for it.
    if (versionText_) {
        fileVersion = ParseFileVersion(*versionText_);
        versionText_.reset();
    }
    return fileVersion;
}

bool VeradureArchiver::UpdateVeradureJson(const std::string& json) {
    // The buffer has no name, so the stored member has an empty display name.
    ArchiveDataBuffer buffer(json.data(), json.size());
    if (buffer.Size() != json.size()) return false;
    versionText_ = buffer;
    return PutIntoMainArchive(ArchiveChange::PutData({kVeradureBlock, kVeradureMember, kVeradureMember}, buffer));
}

std::int64_t VeradureArchiver::ParseFileVersion(const ArchiveDataBuffer& text) {
    // One pass over the text, no value tree.
    std::int64_t parsed = 0;
    const std::optional<JsonMemberScan> version = JsonScanTopLevelMember(
        std::string_view(reinterpret_cast<const char*>(text.Data()), static_cast<std::size_t>(text.Size())),
        "fileVersion");
    if (!version) return 0;
    switch (version->kind) {
        case JsonMemberScan::Kind::Boolean:
            parsed = version->boolean ? 1 : 0;
            break;
        case JsonMemberScan::Kind::Integer:
            parsed = version->integer;
            break;
        case JsonMemberScan::Kind::Real: {
            // Truncated toward zero; one outside the 64-bit range counts as no version.
            const double value = std::trunc(version->real);
            constexpr double kLimit = 9223372036854775808.0;  // 2^63
            if (value >= -kLimit && value < kLimit) parsed = static_cast<std::int64_t>(value);
            break;
        }
        default:
            break;  // null, a whole number beyond 64 signed bits, a text, an array or an object
    }
    return parsed;
}

const std::string& VeradureArchiver::ArchiveHolding(const ArchiveFileKey& key) const {
    return IndexedArchiver::FileExists(archivePath, key) ? archivePath : erasedArchivePath;
}

bool VeradureArchiver::PutIntoMainArchive(const ArchiveChange& change) {
    if (IndexedArchiver::TryUpdateInPlace(archivePath, {change})) return true;
    return CopyAndSwap(archivePath, archiveSparePath, {change});
}

bool VeradureArchiver::CopyAndSwap(std::string& current, std::string& spare,
                                   const std::vector<ArchiveChange>& changes) {
    // What the spare holds is an older state no one reads: it goes first, so
    // that the copy takes a free name (a rename over a file makes the file
    // system write the new one out at once) and the disk never holds three.
    if (KindAt(spare) == PathKind::File) gFileSystemDelegate->removeFile(spare);
    if (!IndexedArchiver::CopyArchiveWithChanges(current, spare, changes)) return false;
    std::swap(current, spare);
    return true;
}

ArchiveDataBuffer VeradureArchiver::ReadAttachment(const std::string& fileId) {
    const ArchiveFileKey key = AttachmentKey(fileId);
    return IndexedArchiver::ReadFile(ArchiveHolding(key), key);
}

bool VeradureArchiver::ExtractAttachment(const std::string& fileId, const std::string& destinationPath) {
    const ArchiveFileKey key = AttachmentKey(fileId);
    return IndexedArchiver::ExtractFile(ArchiveHolding(key), key, destinationPath);
}

std::string VeradureArchiver::ExtractAttachmentToCacheFolder(const std::string& fileId,
                                                             const std::string& cacheFolder) {
    const ArchiveFileKey key = AttachmentKey(fileId);
    const std::string displayName = IndexedArchiver::GetFileInfo(archivePath, key);
    // The identifier names a folder of its own and must be one safe name; the
    // display name is made one.
    if (displayName.empty() || !IsSafePathComponent(fileId)) return {};
    const std::string folder = JoinPath(cacheFolder, fileId);
    const std::string path = JoinPath(folder, SafeFileName(displayName));
    // A link planted in the cache is foreign: it goes, and is neither
    // followed nor handed out.
    if (KindAt(folder) == PathKind::Link) gFileSystemDelegate->removeFile(folder);
    switch (KindAt(path)) {
        case PathKind::File:
            return path;
        case PathKind::Link:
            gFileSystemDelegate->removeFile(path);
            break;
        case PathKind::None:
            break;
        default:
            return {};
    }
    if (!gFileSystemDelegate->createDirectory(folder) || KindAt(folder) != PathKind::Folder) return {};
    return IndexedArchiver::ExtractFile(ArchiveHolding(key), key, path) ? path : std::string();
}

bool VeradureArchiver::ExtractAttachmentsToFolder(const std::string& folder) {
    return IndexedArchiver::ExtractBlockToFolder(archivePath, kAttachmentsBlock, folder);
}

bool VeradureArchiver::AddAttachment(const std::string& fileId, const std::string& displayName,
                                     const std::string& sourcePath) {
    // The engine leaves out a put whose source cannot be read; that is a
    // failure here, not an attachment that silently is not there.
    if (!gFileSystemDelegate->openInputStream(sourcePath).good()) return false;
    return PutIntoMainArchive(ArchiveChange::PutFile(AttachmentKey(fileId), displayName, sourcePath));
}

bool VeradureArchiver::EraseAttachment(const std::string& fileId) {
    const ArchiveFileKey key = AttachmentKey(fileId);
    std::vector<StoredAttachment> rows = ReadStoredAttachments(archivePath);
    std::unordered_map<std::string, const StoredAttachment*> held = HeldById(rows);
    if (auto found = held.find(fileId); found != held.end()) {
        // The attachment leaves the document only once it is kept among the erased.
        if (!CopyAndSwap(erasedArchivePath, erasedSparePath, {MoveAttachment(*found->second, archivePath)})) {
            return false;
        }
    }
    return CopyAndSwap(archivePath, archiveSparePath, {ArchiveChange::Erase(key)});
}

bool VeradureArchiver::UpdateWithAttachmentList(const std::vector<std::string>& fileIds) {
    const std::unordered_set<std::string> listed(fileIds.begin(), fileIds.end());
    const std::vector<StoredAttachment> mainRows = ReadStoredAttachments(archivePath);
    const std::vector<StoredAttachment> erasedRows = ReadStoredAttachments(erasedArchivePath);
    const std::unordered_map<std::string, const StoredAttachment*> erasedHeld = HeldById(erasedRows);
    std::unordered_set<std::string> inMain;
    for (const StoredAttachment& row : mainRows) inMain.insert(row.fileIdentifier);

    std::vector<ArchiveChange> erasedChanges;
    std::vector<ArchiveChange> mainChanges;
    for (const StoredAttachment& row : mainRows) {
        if (listed.count(row.fileIdentifier) > 0) continue;
        if (row.location.storedSize > 0) erasedChanges.push_back(MoveAttachment(row, archivePath));
        mainChanges.push_back(ArchiveChange::Erase(AttachmentKey(row.fileIdentifier)));
    }
    std::unordered_set<std::string> restored;
    for (const std::string& fileId : fileIds) {
        if (inMain.count(fileId) > 0 || !restored.insert(fileId).second) continue;
        auto found = erasedHeld.find(fileId);
        if (found == erasedHeld.end()) continue;
        mainChanges.push_back(MoveAttachment(*found->second, erasedArchivePath));
    }

    // The erased copy first: an attachment leaves the document only once it
    // is kept there. The sources named in the changes stay on disk through
    // both copies (the former erased archive becomes the spare).
    if (!erasedChanges.empty() && !CopyAndSwap(erasedArchivePath, erasedSparePath, erasedChanges)) return false;
    if (!mainChanges.empty() && !CopyAndSwap(archivePath, archiveSparePath, mainChanges)) return false;
    return !erasedChanges.empty() || !mainChanges.empty();
}

std::string VeradureArchiver::EmbeddedPathForAttachment(const std::string& fileId) const {
    return std::string(kEmbeddedScheme) + kAttachmentsBlock + "/" + fileId;
}

bool VeradureArchiver::IsVeradureArchive(const std::string& path) {
    return IndexedArchiver::IsValidArchive(path, {kAttachmentsBlock, kVeradureBlock});
}

bool VeradureArchiver::ExtractArchive(const std::string& archivePath, const std::string& folder) {
    return IsVeradureArchive(archivePath) && IndexedArchiver::ExtractArchive(archivePath, folder);
}

bool VeradureArchiver::WriteArchive(const std::string& folder, const std::string& archivePath) {
    return IndexedArchiver::WriteArchiveFromFolder(folder, archivePath);
}

std::vector<std::string> VeradureArchiver::LinksForSandboxFromJson(const std::string& json) {
    std::vector<std::string> links;
    std::optional<Json::Value> root = JsonParse(json);
    if (!root) return links;
    if (JsonFind(*root, "events") != nullptr) {
        // The older veradure form.
        for (const Json::Value& event : JsonGetArray(*root, "events")) {
            for (const Json::Value& link : JsonGetArray(event, "links")) {
                links.push_back(JsonGetString(link, "absolutePath"));
            }
        }
        return links;
    }
    const Json::Value& byId = JsonGetObject(JsonGetObject(JsonGetObject(*root, "data"), "attachments"), "byId");
    // jsoncpp keeps object members in sorted order.
    for (const std::string& name : byId.getMemberNames()) {
        std::string path = JsonGetString(byId[name], "path");
        if (StartsWithIgnoreCase(path, "local://") || StartsWithIgnoreCase(path, "relative://")) {
            links.push_back(std::move(path));
        }
    }
    const Json::Value& sync = JsonGetObject(*root, "sync");
    if (JsonFind(sync, "settings") != nullptr && JsonFind(sync, "enabled") != nullptr &&
        JsonFind(sync, "app") != nullptr && JsonFind(sync, "path") != nullptr && JsonGetBool(sync, "enabled") &&
        ContainsIgnoreCase(JsonGetString(sync, "app"), "Scrivener")) {
        links.push_back("local://" + JsonGetString(sync, "path"));
    }
    return links;
}
