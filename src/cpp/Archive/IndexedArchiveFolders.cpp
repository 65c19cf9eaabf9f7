// An archive written out to a folder (one file per member and
// "archive.json"), and an archive built from such a folder.
#include <fstream>
#include <istream>
#include <ostream>

#include "Archive/IndexedArchive.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"

namespace {

// An existing folder counts as success, so extracting into the same place again does not fail
// here; createDirectory runs only when isDirectory says no.
bool EnsureDirectory(const std::string& path) {
    return gFileSystemDelegate->isDirectory(path) || gFileSystemDelegate->createDirectory(path);
}

}  // namespace

// PrepareExtraction answers two optionals in one: the outer is empty when the member is absent or
// cannot be decoded, the inner when the stored bytes can be streamed as they are. Only the outer
// one is a failure here, and it leaves the file at `path` untouched.
bool IndexedArchive::ExtractLocatedToPath(std::istream& in, const ArchiveFileLocation& location,
                                          const std::string& path) {
    // The member is looked at before its destination is opened.
    const auto prepared = PrepareExtraction(in, location);
    if (!prepared) {
        return false;
    }
    std::ofstream out = gFileSystemDelegate->openOutputStream(path);
    if (!out.good()) {
        return false;
    }
    const bool written = WriteMember(in, out, location, *prepared);
    // Closing pushes out what the stream still buffers, and a full disk may show only then; so the
    // stream is closed before its state is asked for.
    out.close();
    return written && !out.fail();
}

// Lays members out as folder/identifier/displayName, one level deeper than ExtractToFolder, so
// both names must pass as path components. A failed member does not stop the others; it only turns
// the answer to false.
bool IndexedArchive::ExtractBlockToFolder(std::istream& in, const std::string& blockName, const std::string& folder) {
    const ArchiveBlockRecord* block = FindBlock(blockName);
    if (block == nullptr || !EnsureDirectory(folder)) {
        return false;
    }
    bool all = true;
    for (const ArchiveFileRecord& file : ReadBlockDirectory(in, *block).files) {
        if (!IsSafePathComponent(file.identifier) || !IsSafePathComponent(file.displayName)) {
            all = false;
            continue;
        }
        const std::string fileFolder = JoinPath(folder, file.identifier);
        // `all` stands last on purpose: put first, one earlier failure would short-circuit the
        // chain and no later member would be extracted.
        all = EnsureDirectory(fileFolder) &&
              ExtractLocatedToPath(in, LocationOf(*block, file), JoinPath(fileFolder, file.displayName)) && all;
    }
    return all;
}

// Writes blockName/identifier for each member and describes them in archive.json, the layout
// WriteFromFolder reads back. The display name goes only into the description, so it need not be
// usable as a path.
bool IndexedArchive::ExtractToFolder(std::istream& in, const std::string& folder) {
    Json::Value blocks(Json::arrayValue);
    bool all = true;
    for (const ArchiveBlockRecord& block : blocks_) {
        const std::string blockFolder = JoinPath(folder, block.name);
        Json::Value files(Json::arrayValue);
        for (const ArchiveFileRecord& file : ReadBlockDirectory(in, block).files) {
            // A member whose names cannot be a path is not written, nor listed.
            if (!IsSafePathComponent(block.name) || !IsSafePathComponent(file.identifier)) {
                all = false;
                continue;
            }
            all = EnsureDirectory(blockFolder) &&
                  ExtractLocatedToPath(in, LocationOf(block, file), JoinPath(blockFolder, file.identifier)) && all;
            // The entry is added even when the extraction just above failed. The description then
            // names a file that may not be there, and the false result is what tells the caller.
            Json::Value entry(Json::objectValue);
            entry["name"] = file.displayName;
            entry["identifier"] = file.identifier;
            files.append(entry);
        }
        Json::Value entry(Json::objectValue);
        entry["identifier"] = block.name;
        entry["files"] = files;
        blocks.append(entry);
    }
    Json::Value root(Json::objectValue);
    root["blocks"] = blocks;
    // The description is written before `all` is looked at, so it exists for a partial extraction
    // too.
    return gFileSystemDelegate->writeTextFile(JoinPath(folder, "archive.json"), JsonWriteStyled(root)) && all;
}

// Builds the archive in two steps: an empty archive with the listed blocks goes to a temporary
// file, then CopyWithChanges copies it to `out` with one put per listed file. Nothing reaches
// `out` until every listed file has been found.
bool IndexedArchive::WriteFromFolder(const std::string& folder, std::ostream& out) {
    const std::string description = JoinPath(folder, "archive.json");
    if (!gFileSystemDelegate->fileExists(description)) {
        return false;
    }
    bool readOk = false;
    const std::string text = gFileSystemDelegate->readTextFile(description, readOk);
    if (!readOk) {
        return false;
    }
    const std::optional<Json::Value> root = JsonParse(text);
    if (!root) {
        return false;
    }

    std::vector<std::string> blockNames;
    std::vector<ArchiveChange> changes;
    bool complete = true;
    for (const Json::Value& blockValue : JsonGetArray(*root, "blocks")) {
        const std::string blockName = JsonGetString(blockValue, "identifier");
        blockNames.push_back(blockName);
        for (const Json::Value& fileValue : JsonGetArray(blockValue, "files")) {
            const std::string identifier = JsonGetString(fileValue, "identifier");
            if (!IsSafePathComponent(blockName) || !IsSafePathComponent(identifier)) {
                complete = false;
                continue;
            }
            const std::string source = JoinPath(JoinPath(folder, blockName), identifier);
            if (!gFileSystemDelegate->fileExists(source)) {
                complete = false;
                continue;
            }
            const std::string displayName = JsonGetString(fileValue, "name");
            // Only the path is kept here; the bytes are streamed from the file during the copy, so
            // large folders do not have to fit in memory.
            changes.push_back(ArchiveChange::PutFile({blockName, identifier, displayName}, displayName, source));
        }
    }
    if (!complete) {
        return false;
    }

    const std::string cache = JoinPath(folder, "tmpArchiveCache");
    {
        std::ofstream empty = gFileSystemDelegate->openOutputStream(cache);
        if (!empty.good()) {
            return false;
        }
        const bool written = WriteEmptyArchive(empty, blockNames);
        empty.close();
        if (!written || empty.fail()) {
            gFileSystemDelegate->removeFile(cache);
            return false;
        }
    }
    std::ifstream cacheIn = gFileSystemDelegate->openInputStream(cache);
    bool built = false;
    if (cacheIn.good()) {
        // The constructor reads back the table just written. No check is needed here, since
        // CopyWithChanges refuses an archive that did not read as valid.
        IndexedArchive archive(cacheIn);
        built = archive.CopyWithChanges(cacheIn, out, changes);
    }
    // Closed before the removal, because some systems will not delete a file that is still open.
    // The temporary file goes whether or not the build succeeded.
    cacheIn.close();
    gFileSystemDelegate->removeFile(cache);
    return built;
}
