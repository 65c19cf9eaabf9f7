// The import of the older zip form: "veradure.json" becomes the veradure
// member unchanged, and every other file at the top of the zip becomes an
// attachment named after the old JSON's image and attachment entries.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Archive/IndexedArchiver.h"
#include "Archive/VeradureArchiver.h"
#include "Archive/VeradureDocument.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/GuidFactory.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"

namespace {

using namespace VeradureDocument;

// GUID text -> display name, from the old JSON's "events": each event's
// "image" and the entries of its "attachments". Entries of other types are
// skipped; a later entry of the same GUID wins.
std::map<std::string, std::string> AttachmentNames(const std::string& jsonPath) {
    std::map<std::string, std::string> names;
    bool ok = false;
    const std::string text = gFileSystemDelegate->readTextFile(jsonPath, ok);
    std::optional<Json::Value> root = ok ? JsonParse(text) : std::nullopt;
    if (!root) return names;
    auto add = [&names](const Json::Value& entry) {
        std::optional<std::string> guid = entry.isObject() ? JsonFindString(entry, "guid") : std::nullopt;
        if (!guid) return;
        std::string name = JsonGetString(entry, "title");
        if (name.empty()) name = JsonGetString(entry, "filename");
        names[*guid] = name.empty() ? *guid : name;
    };
    for (const Json::Value& event : JsonGetArray(*root, "events")) {
        if (const Json::Value* image = JsonFind(event, "image")) add(*image);
        for (const Json::Value& attachment : JsonGetArray(event, "attachments")) add(attachment);
    }
    return names;
}

// Only plain files become members: a link would bring in whatever it
// points at, inside the zip's folder or not.
bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

}  // namespace

bool VeradureArchiver::LoadV2Zip(const std::string& zipPath) {
    const std::string folder = JoinPath(workingDirectory, GuidFactory::NewGuidString());
    gFileSystemDelegate->createDirectory(folder);
    // A file that is no zip, or only partly one, leaves the folder empty or
    // partly filled; what arrived is imported.
    gFileSystemDelegate->unzipFile(zipPath, folder);

    const std::string jsonPath = JoinPath(folder, kV2JsonName);
    const std::map<std::string, std::string> names = AttachmentNames(jsonPath);
    std::vector<ArchiveChange> changes;
    for (const std::string& entry : gFileSystemDelegate->listFilesWithExtensions(folder, {})) {
        if (!IsRegularFile(entry)) continue;
        const std::string fileId = GetFileNameWithoutExtension(entry);
        auto named = names.find(fileId);
        const std::string displayName =
            named != names.end() && !named->second.empty() ? named->second : GetFileName(entry);
        const ArchiveFileKey key = entry == jsonPath ? ArchiveFileKey{kVeradureBlock, kVeradureMember, ""}
                                                     : ArchiveFileKey{kAttachmentsBlock, fileId, ""};
        changes.push_back(ArchiveChange::PutFile(key, displayName, entry));
    }

    // The new document is built from an empty archive beside the working
    // files, so the previous working archive stays current until it is done.
    const std::string empty = JoinPath(workingDirectory, GuidFactory::NewGuidString());
    bool imported = IndexedArchiver::CreateArchive(empty, documentBlocks) &&
                    IndexedArchiver::CopyArchiveWithChanges(empty, archiveSparePath, changes);
    if (imported) std::swap(archivePath, archiveSparePath);
    gFileSystemDelegate->removeFile(empty);
    gFileSystemDelegate->removeDirectory(folder);
    return imported;
}
