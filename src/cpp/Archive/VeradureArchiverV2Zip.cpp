// The import of the older zip form: "veradure.json" becomes the veradure
// member unchanged, and every other file at the top of the zip becomes an
// attachment named after the old JSON's image and attachment entries.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Archive/IndexedArchiver.h"
#include "Archive/VeradureArchiver.h"
#include "Archive/VeradureDocument.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/GuidFactory.h"
#include "Util/JsonScan.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"

namespace {

using namespace VeradureDocument;

// The old JSON is read into memory for its names; a larger one is refused.
constexpr std::uint64_t kMaxOldJsonSize = std::uint64_t{1} << 30;

// The parts of the old JSON that name attachments: each event's "image" and
// the entries of its "attachments", and in them "guid", "title" and
// "filename". Only children of parts picked so far are asked for.
JsonPick PickNames(const JsonPath& path) {
    const auto nameField = [](const std::string& key) { return key == "guid" || key == "title" || key == "filename"; };
    switch (path.size()) {
        case 0:
            return JsonPick::Parts;
        case 1:
            return path[0] == "events" ? JsonPick::Parts : JsonPick::Skip;
        case 2:
            return JsonPick::Parts;  // each event
        case 3:
            return path[2] == "image" || path[2] == "attachments" ? JsonPick::Parts : JsonPick::Skip;
        case 4:
            if (path[2] == "attachments") return JsonPick::Parts;  // each entry
            return nameField(path[3]) ? JsonPick::Whole : JsonPick::Skip;
        case 5:
            return nameField(path[4]) ? JsonPick::Whole : JsonPick::Skip;
        default:
            return JsonPick::Skip;
    }
}

// GUID text -> display name, from the old JSON's "events": each event's
// "image" and the entries of its "attachments". Entries of other types are
// skipped; a later entry of the same GUID wins.
std::map<std::string, std::string> AttachmentNames(const std::string& text) {
    std::map<std::string, std::string> names;
    // Only these parts of what may be megabytes of JSON are built.
    std::optional<Json::Value> root = JsonParsePicked(text, PickNames);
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

// The key and display name of the zip's file of that name.
std::pair<ArchiveFileKey, std::string> MemberFor(const std::string& fileName,
                                                 const std::map<std::string, std::string>& names) {
    const std::string fileId = GetFileNameWithoutExtension(fileName);
    auto named = names.find(fileId);
    const std::string displayName = named != names.end() && !named->second.empty() ? named->second : fileName;
    if (fileName == kV2JsonName) return {{kVeradureBlock, kVeradureMember, ""}, displayName};
    return {{kAttachmentsBlock, fileId, ""}, displayName};
}

// Only plain files become members: a link would bring in whatever it
// points at, inside the zip's folder or not.
bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

}  // namespace

bool VeradureArchiver::LoadV2Zip(const std::string& zipPath) {
    // Streamed into the new document where the service reads zips entry by
    // entry; else through an unpacked folder, which also imports what can be
    // read of a zip whose entries are not all whole.
    if (std::unique_ptr<OVZipReader> zip = gFileSystemDelegate->openZip(zipPath)) {
        if (std::optional<bool> imported = ImportZipEntries(*zip)) return *imported;
    }
    return ImportUnpackedZip(zipPath);
}

std::optional<bool> VeradureArchiver::ImportZipEntries(OVZipReader& zip) {
    const std::vector<OVZipReader::Entry>& entries = zip.entries();
    // The files at the top of the zip, each name once: a later entry of a
    // name stands for it, as it would overwrite the earlier one when unpacked.
    std::vector<std::string> fileNames;
    std::map<std::string, std::size_t> lastEntry;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].path.find('/') != std::string::npos) continue;
        if (lastEntry.insert_or_assign(entries[i].path, i).second) fileNames.push_back(entries[i].path);
    }
    std::string json;
    if (auto found = lastEntry.find(kV2JsonName); found != lastEntry.end()) {
        if (entries[found->second].size > kMaxOldJsonSize) return false;
        json.reserve(static_cast<std::size_t>(entries[found->second].size));
        if (!zip.read(found->second, [&json](const char* bytes, std::size_t size) {
                json.append(bytes, size);
                return true;
            })) {
            return std::nullopt;
        }
    }
    const std::map<std::string, std::string> names = AttachmentNames(json);

    bool entryFailed = false;
    std::vector<ArchiveChange> changes;
    for (const std::string& fileName : fileNames) {
        const auto [key, displayName] = MemberFor(fileName, names);
        if (fileName == kV2JsonName) {
            ArchiveDataBuffer buffer(json.data(), json.size());
            buffer.SetName(displayName);
            changes.push_back(ArchiveChange::PutData(key, buffer));
            continue;
        }
        const std::size_t index = lastEntry.at(fileName);
        changes.push_back(ArchiveChange::PutProduced(key, displayName, [&zip, &entryFailed, index](std::ostream& out) {
            std::uint64_t written = 0;
            const bool read = zip.read(index, [&](const char* bytes, std::size_t size) {
                out.write(bytes, static_cast<std::streamsize>(size));
                written += size;
                return out.good();
            });
            entryFailed = entryFailed || (!read && out.good());
            return read ? std::optional<std::uint64_t>(written) : std::nullopt;
        }));
    }
    const bool imported = ImportChanges(changes);
    if (!imported && entryFailed) return std::nullopt;
    return imported;
}

bool VeradureArchiver::ImportUnpackedZip(const std::string& zipPath) {
    const std::string folder = JoinPath(workingDirectory, GuidFactory::NewGuidString());
    gFileSystemDelegate->createDirectory(folder);
    // A file that is no zip, or only partly one, leaves the folder empty or
    // partly filled; what arrived is imported.
    gFileSystemDelegate->unzipFile(zipPath, folder);

    const std::string jsonPath = JoinPath(folder, kV2JsonName);
    const bool hasJson = IsRegularFile(jsonPath);
    bool imported = false;
    if (!hasJson || gFileSystemDelegate->fileSize(jsonPath) <= kMaxOldJsonSize) {
        bool read = false;
        const std::string json = hasJson ? gFileSystemDelegate->readTextFile(jsonPath, read) : "";
        const std::map<std::string, std::string> names = AttachmentNames(read ? json : "");
        std::vector<ArchiveChange> changes;
        for (const std::string& entry : gFileSystemDelegate->listFilesWithExtensions(folder, {})) {
            if (!IsRegularFile(entry)) continue;
            const auto [key, displayName] = MemberFor(GetFileName(entry), names);
            changes.push_back(ArchiveChange::PutFile(key, displayName, entry));
        }
        imported = ImportChanges(changes);
    }
    gFileSystemDelegate->removeDirectory(folder);
    return imported;
}

bool VeradureArchiver::ImportChanges(const std::vector<ArchiveChange>& changes) {
    // The new document is built from an empty archive beside the working
    // files, so the previous working archive stays current until it is done.
    const std::string empty = JoinPath(workingDirectory, GuidFactory::NewGuidString());
    if (KindAt(archiveSparePath) == PathKind::File) gFileSystemDelegate->removeFile(archiveSparePath);
    const bool imported = IndexedArchiver::CreateArchive(empty, documentBlocks) &&
                          IndexedArchiver::CopyArchiveWithChanges(empty, archiveSparePath, changes);
    if (imported) std::swap(archivePath, archiveSparePath);
    gFileSystemDelegate->removeFile(empty);
    return imported;
}
