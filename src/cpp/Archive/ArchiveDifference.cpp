// Difference archives and their merge, for the backups: a difference is the
// current document without the attachments that the previous copy already
// holds; a merge rebuilds one whole document from a chain of them through the
// folder form. Attachments are never read into memory.
#include "Archive/ArchiveDifference.h"

#include <cstring>
#include <unordered_set>

#include "Archive/IndexedArchiver.h"
#include "Archive/VeradureArchiver.h"
#include "Archive/VeradureDocument.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"

namespace {

using namespace VeradureDocument;

// The display name is left empty, so it has to be supplied separately before this key is used to
// put the JSON into another archive.
const ArchiveFileKey kJsonKey{kVeradureBlock, kVeradureMember, ""};

// Comparing sizes first keeps memcmp within both buffers. Two empty buffers count as equal without
// their pointers being handed to memcmp.
bool SameBytes(const ArchiveDataBuffer& a, const ArchiveDataBuffer& b) {
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Data(), b.Data(), a.Size()) == 0);
}

Json::Value FileEntry(const std::string& displayName, const std::string& fileId) {
    Json::Value entry(Json::objectValue);
    entry["name"] = displayName;
    entry["identifier"] = fileId;
    return entry;
}

Json::Value BlockEntry(const std::string& blockName, Json::Value files) {
    Json::Value entry(Json::objectValue);
    entry["identifier"] = blockName;
    entry["files"] = std::move(files);
    return entry;
}

}  // namespace

ArchiveDifference VeradureArchiver::MakeDifferenceArchive(const std::string& previousPath,
                                                          const std::string& currentPath,
                                                          const std::string& outputPath) {
    // An input that is not a Veradure archive and a JSON that has not changed give the same
    // default answer: changed and writeFailed both false, and nothing written to outputPath.
    if (!IsVeradureArchive(previousPath) || !IsVeradureArchive(currentPath)) return {};
    ArchiveDataBuffer currentJson = IndexedArchiver::ReadFile(currentPath, kJsonKey);
    // The JSON alone decides whether a difference is due; the attachment lists are not consulted
    // until it has changed.
    if (SameBytes(IndexedArchiver::ReadFile(previousPath, kJsonKey), currentJson)) return {};

    // Attachments are matched by identifier only, not by size, display name or content, so new
    // content under an old identifier counts as shared.
    std::unordered_set<std::string> previousIds;
    for (const ArchiveFileListing& row : IndexedArchiver::ListFilesInBlocks(previousPath, kAttachmentsBlock)) {
        previousIds.insert(row.fileIdentifier);
    }
    ArchiveDifference difference;
    std::vector<ArchiveChange> changes;
    std::uint64_t added = 0;
    for (const ArchiveFileListing& row : IndexedArchiver::ListFilesInBlocks(currentPath, kAttachmentsBlock)) {
        // With a and b in the previous copy and b and c in the current one, b is erased and
        // counted as shared, c is counted as added, and filesWritten ends as 2.
        if (previousIds.count(row.fileIdentifier) > 0) {
            changes.push_back(ArchiveChange::Erase({kAttachmentsBlock, row.fileIdentifier, ""}));
            ++difference.sharedAttachments;
        } else {
            ++added;
        }
    }
    // The JSON goes in again under the display name it has in the current document.
    currentJson.SetName(IndexedArchiver::GetFileInfo(currentPath, kJsonKey));
    // PutData takes the entry's display name from the buffer and not from the key, so the name
    // must be set on the buffer before this call.
    changes.push_back(ArchiveChange::PutData(kJsonKey, currentJson));

    if (!IndexedArchiver::CopyArchiveWithChanges(currentPath, outputPath, changes)) {
        // A fresh result is returned so that the sharedAttachments counted above do not go out
        // with a failed write.
        ArchiveDifference failed;
        failed.writeFailed = true;
        return failed;
    }
    difference.changed = true;
    difference.filesWritten = added + 1;
    return difference;
}

// The archives must be given oldest first, since the last one to hold a member decides its bytes.
// All members meet in mergeFolder, a description listing them is written there, and the output is
// built from that folder.
bool VeradureArchiver::MergeArchives(const std::vector<std::string>& archivePaths, const std::string& mergeFolder,
                                     const std::string& outputPath) {
    // Every path is checked before the folder is created, so a refused input leaves nothing
    // behind.
    for (const std::string& path : archivePaths) {
        if (!IsVeradureArchive(path)) return false;
    }
    // Remembered for the cleanup at the end: a folder that was there before the call is not
    // removed, one created here is, after failure as after success.
    const bool folderExisted = gFileSystemDelegate->isDirectory(mergeFolder);
    if (!folderExisted && !gFileSystemDelegate->createDirectory(mergeFolder)) return false;

    // Later archives overwrite the members that earlier ones extracted; each
    // archive's attachments are listed, also when an earlier one listed the
    // same identifier.
    bool merged = true;
    Json::Value attachments(Json::arrayValue);
    for (const std::string& path : archivePaths) {
        merged = merged && IndexedArchiver::ExtractArchive(path, mergeFolder);
        if (!merged) break;
        for (const ArchiveFileListing& row : IndexedArchiver::ListFilesInBlocks(path, kAttachmentsBlock)) {
            attachments.append(FileEntry(row.displayName, row.fileIdentifier));
        }
    }
    if (merged) {
        // The JSON is listed once however many archives were merged, because each extraction
        // replaced the one before it.
        Json::Value veradure(Json::arrayValue);
        veradure.append(FileEntry(kVeradureMember, kVeradureMember));
        Json::Value blocks(Json::arrayValue);
        blocks.append(BlockEntry(kAttachmentsBlock, std::move(attachments)));
        blocks.append(BlockEntry(kVeradureBlock, std::move(veradure)));
        Json::Value description(Json::objectValue);
        description["blocks"] = std::move(blocks);
        // The description has to be in the folder before the archive is built from it, and the &&
        // skips the build when the description cannot be written.
        merged = gFileSystemDelegate->writeTextFile(JoinPath(mergeFolder, "archive.json"),
                                                    JsonWriteStyled(description)) &&
                 IndexedArchiver::WriteArchiveFromFolder(mergeFolder, outputPath);
    }
    if (!folderExisted) gFileSystemDelegate->removeDirectory(mergeFolder);
    return merged;
}
