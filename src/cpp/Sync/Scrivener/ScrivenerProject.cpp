/*
 * Locates a Scrivener project on disk, loads and checks its project file, reports who holds its
 * lock, and reads or writes the files that belong to single binder items. Project-level calls
 * start from findScrivxPath and report trouble through ResultInfo. Item-level calls build a path
 * from a checked UUID or numeric ID, where an empty path means refusal, and then pass it through a
 * ProjectPathGuard before touching the disk. A caller handling many items can hand in one guard,
 * which remembers the folders it has already looked at.
 */
#include "Sync/Scrivener/ScrivenerProject.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Platform/OVFileSystemDelegate.h"
#include "Util/Log.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"
#include "Xml/XmlValueText.h"

namespace scrivener {

namespace {

// The slashes are part of these names, so paths are built by plain joining: folder, "/Files/",
// "Data/" and the UUID.
const std::string kFilesFolder = "/Files/";
const std::string kDataFolder = "Data/";
const std::string kDocsFolder = "Docs/";
const std::string kLockFile = "user.lock";
const std::string kSynopsisFile = "synopsis.txt";
const std::string kContentFile = "content.rtf";
const std::string kVersion2ContentExtension = ".rtf";

void SetFailure(ResultInfo& result, std::int32_t code, const std::string& message) {
    result.code = code;
    result.message = message;
}

// Atomic, so the limit can be changed on one thread while another loads a project.
std::atomic<std::uint64_t> gMaximumProjectFileBytes{kDefaultMaximumProjectFileBytes};

// The bytes of the project file, refused unread when it is larger than any
// project could be.
std::optional<std::string> ReadProjectFile(const std::string& scrivxPath, ResultInfo& result) {
    // The limit is read once, so that the check and the message below use the same number even if
    // it is changed meanwhile.
    const std::uint64_t limit = gMaximumProjectFileBytes.load();
    int error = 0;
    std::optional<std::string> bytes = ReadFileContents(scrivxPath, &error, limit);
    // EFBIG marks a file above the limit and gets its own code and message below; every other read
    // error ends here with code 7.
    if (!bytes && error != EFBIG) {
        SetFailure(result, 7, "Could not open file for reading: " + scrivxPath);
        return std::nullopt;
    }
    if (!bytes) {
        // Whole multiples of 1048576 are shown in MB, so 3145728 reads as "3 MB", while a limit of
        // 1000 reads as "1000 bytes".
        const bool megabytes = limit % (std::uint64_t{1} << 20) == 0;
        std::string message = "The Scrivener project file is too large to be a Scrivener project (more than ";
        message += std::to_string(megabytes ? limit >> 20 : limit);
        message += megabytes ? " MB" : " bytes";
        message += "), so it was not read: ";
        message += scrivxPath;
        SetFailure(result, kProjectFileTooLarge, message);
        CoreLog("Scrivener sync: " + result.message);
        return std::nullopt;
    }
    return bytes;
}

// The UUID itself stays out of the line: it may hold anything.
void LogSkipped(const std::string& what) {
    CoreLog("Scrivener sync: skipped the " + what +
            " of a binder item whose UUID or ID cannot name a file inside the project");
}

}  // namespace

// Accepts the project folder or the project file itself. For "/x/Novel.scriv" the file
// "Novel.scrivx" inside it is tried first. If the folder was renamed, a single other .scrivx file
// is accepted; with two or more the choice would be a guess, so the result is empty.
std::string findScrivxPath(const std::string& path) {
    const std::string extension = GetFileExtension(path);
    if (extension == "scriv") {
        const std::string named = path + "/" + GetFileNameWithoutExtension(path) + ".scrivx";
        if (gFileSystemDelegate->fileExists(named)) {
            return named;
        }
        const std::vector<std::string> found = gFileSystemDelegate->listFilesMatching(path, "*.scrivx");
        if (found.size() == 1 && gFileSystemDelegate->fileExists(found.front())) {
            return found.front();
        }
        return {};
    }
    if (extension == "scrivx" && gFileSystemDelegate->fileExists(path)) {
        return path;
    }
    return {};
}

std::string projectDirectoryForPath(const std::string& path) {
    const std::string scrivx = findScrivxPath(path);
    return scrivx.empty() ? std::string() : GetDirectoryPath(scrivx);
}

// Only builds the path, such as "/x/Novel.scriv/Files/user.lock"; whether the lock exists is for
// the caller to ask. Empty means that no project was found.
std::string lockFilePath(const std::string& path) {
    const std::string scrivx = findScrivxPath(path);
    return scrivx.empty() ? std::string() : GetDirectoryPath(scrivx) + kFilesFolder + kLockFile;
}

// A path without a project also counts as locked, so a caller that looks only at the return value
// does not go on. Code 14 in result tells this case from a real lock.
bool isProjectLocked(const std::string& path, ResultInfo& result) {
    const std::string lock = lockFilePath(path);
    if (lock.empty()) {
        SetFailure(result, 14, kNoProjectAtPath);
        return true;
    }
    return gFileSystemDelegate->fileExists(lock);
}

std::string lockingApplicationPath(const std::string& path, ResultInfo& result) {
    const std::string lock = lockFilePath(path);
    if (lock.empty()) {
        SetFailure(result, 14, kNoProjectAtPath);
        return {};
    }
    bool ok = false;
    const std::string text = gFileSystemDelegate->readTextFile(lock, ok);
    // A lock file that is absent, unreadable or empty is no failure: the answer is empty and
    // result stays as it was.
    if (!ok || text.empty()) {
        return {};
    }
    static const std::string kKey = "app_path=";
    for (const std::string& line : SplitLines(text)) {
        if (RegexSearch(line, "\\bapp_path=\\b")) {
            return line.size() > kKey.size() ? line.substr(kKey.size()) : std::string();
        }
    }
    return {};
}

// Takes effect with the next load; one that has already fetched the limit keeps the old value.
void setMaximumProjectFileBytes(std::uint64_t bytes) { gMaximumProjectFileBytes.store(bytes); }

std::uint64_t maximumProjectFileBytes() { return gMaximumProjectFileBytes.load(); }

namespace {

constexpr std::uint64_t kLargestLockFile = 64 * 1024;
constexpr int kLongestLockName = 80;

// Makes a value from the lock file fit for display. Control characters go first, then outer
// blanks, so that neither uses up the length limit.
std::string LockNameToShow(const std::string& value) {
    std::string shown;
    for (const char c : SanitizeUtf8(value)) {
        // Without the cast, bytes of multi-byte characters would be negative where char is signed,
        // and would be dropped as control characters: 0xC3 would compare as -61 instead of 195.
        if (static_cast<unsigned char>(c) >= 0x20) {
            shown += c;
        }
    }
    return TruncateUtf8(Trim(shown, " \t"), kLongestLockName);
}

}  // namespace

// Works without reporting errors: with no project, no lock or an unreadable lock the holder comes
// back with both names empty.
LockHolder lockHolder(const std::string& path) {
    LockHolder holder;
    const std::string lock = lockFilePath(path);
    const std::optional<std::string> text =
        lock.empty() ? std::nullopt : ReadFileContentsNoLink(lock, nullptr, kLargestLockFile);
    if (!text) {
        return holder;
    }
    static const std::vector<std::string> kMachineKeys = {"host",         "hostname",      "host_name",
                                                          "computer",     "computer_name", "computername",
                                                          "machine",      "machine_name",  "machinename"};
    static const std::vector<std::string> kUserKeys = {"user", "username", "user_name"};
    const auto has = [](const std::vector<std::string>& keys, const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    for (const std::string& line : SplitLines(*text)) {
        const std::string::size_type equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        // Keys are compared trimmed and in lower case, so "Host = studio" sets machine to
        // "studio". Only the first equals sign splits the line; later ones belong to the value.
        const std::string key = ToLower(Trim(line.substr(0, equals), " \t"));
        std::string* field = has(kMachineKeys, key) ? &holder.machine : has(kUserKeys, key) ? &holder.user : nullptr;
        // The first usable value wins. A value that is empty after cleaning leaves the field open
        // for a later line.
        if (field != nullptr && field->empty()) {
            *field = LockNameToShow(line.substr(equals + 1));
        }
    }
    return holder;
}

std::unique_ptr<TWLibrary::TWXmlDocument> loadProjectDocument(const std::string& scrivxPath, ResultInfo& result) {
    const std::optional<std::string> bytes = ReadProjectFile(scrivxPath, result);
    return bytes ? TWLibrary::TWXmlDocument::LoadFromString(*bytes, result) : nullptr;
}

std::unique_ptr<TWLibrary::TWXmlDocument> loadProjectDocumentForWriting(const std::string& scrivxPath,
                                                                        ResultInfo& result) {
    const std::optional<std::string> bytes = ReadProjectFile(scrivxPath, result);
    if (!bytes) {
        return nullptr;
    }
    // Text altered by a repair at loading would reach the project file with the next save, so such
    // bytes are refused here, whereas loadProjectDocument goes on with them.
    if (TWLibrary::NeedsUtf8Repair(*bytes)) {
        SetFailure(result, 5, "XML Document contains invalid UTF8 characters");
        return nullptr;
    }
    return TWLibrary::TWXmlDocument::LoadFromString(*bytes, result);
}

// Code 17 stands for a missing document or missing parts, code 20 for a version that is too old.
// isVersion2 is written only on success, so callers must not read it after a false return.
bool validateProjectDocument(const TWLibrary::TWXmlDocument* document, ResultInfo& result, bool& isVersion2) {
    if (document == nullptr) {
        SetFailure(result, 17, "Scrivener project could not be opened");
        return false;
    }
    const TWLibrary::TWXmlElement* root = document->GetRoot();
    if (root->GetName() != "ScrivenerProject") {
        SetFailure(result, 17, "Scrivener project contains invalid XML data (no ScrivenerProject root)");
        return false;
    }
    if (root->FindChild("Binder") == nullptr) {
        SetFailure(result, 17, "Scrivener project contains invalid XML data (no Binder element)");
        return false;
    }
    const TWLibrary::TWXmlAttribute* version = root->FindAttribute("Version");
    if (version == nullptr) {
        SetFailure(result, 17, "Scrivener project contains invalid XML data (no Version attribute)");
        return false;
    }
    const float value = version->GetValueAsFloat();
    if (value < 1.5f) {
        SetFailure(result, 20, "Scrivener project is an unsupported earlier version");
        return false;
    }
    // A Version of 1.5 up to but not including 2.0 counts as version 2; 2.0 and above does not. A
    // value of 1.4 has already been refused above.
    isVersion2 = value < 2.0f;
    return true;
}

// Lets through hexadecimal digits and hyphens only, which keeps slashes and dots out of the paths
// built from it. Length and grouping are not checked, so "12-AB" passes.
bool isSafeItemUuid(const std::string& uuid) {
    if (!IsSafePathComponent(uuid)) {
        return false;
    }
    for (const char c : uuid) {
        if (HexDigitValue(static_cast<unsigned char>(c)) < 0 && c != '-') {
            return false;
        }
    }
    return true;
}

bool isSafeItemId(const std::string& id) {
    // The loop below would accept an empty string, and the file name would then lack its number.
    if (id.empty()) {
        return false;
    }
    for (const char c : id) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Walks the path one piece at a time below folder_, which is itself taken as given. Missing is
// returned as soon as any piece does not exist, so it may mean the file or one of its parent
// folders.
ProjectPathGuard::Entry ProjectPathGuard::look(const std::string& path) {
    // The character after the prefix must be a slash, or "/x/Novel2/a" would pass as lying inside
    // "/x/Novel". The length test comes first so that this character exists.
    if (folder_.empty() || path.size() <= folder_.size() || path.compare(0, folder_.size(), folder_) != 0 ||
        path[folder_.size()] != '/') {
        return Entry::Refused;
    }
    const std::vector<std::string> pieces = Split(path.substr(folder_.size() + 1), "/", true);
    std::string walked = folder_;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!IsSafePathComponent(pieces[i])) {
            return Entry::Refused;
        }
        walked += "/" + pieces[i];
        const bool last = i + 1 == pieces.size();
        if (!last) {
            // Only folders on the way are remembered, and for the guard's lifetime; the last piece
            // is looked up afresh on each call.
            if (const auto seen = folders_.find(walked); seen != folders_.end()) {
                if (!seen->second) {
                    return Entry::Refused;
                }
                continue;
            }
        }
        // symlink_status reports a link as a link instead of following it, so a link in the middle
        // of a path is no directory and is refused.
        std::error_code error;
        const std::filesystem::file_type type = std::filesystem::symlink_status(walked, error).type();
        if (type == std::filesystem::file_type::not_found) {
            return Entry::Missing;  // not remembered: it may be made
        }
        const bool folder = !error && type == std::filesystem::file_type::directory;
        if (!last) {
            folders_[walked] = folder;
            if (!folder) {
                return Entry::Refused;
            }
            continue;
        }
        if (folder) {
            return Entry::Folder;
        }
        // Links lead elsewhere, and a pipe or device would block or never end.
        return !error && type == std::filesystem::file_type::regular ? Entry::File : Entry::Refused;
    }
    // Reached only when the path has no pieces, since the last piece returns in the loop.
    return Entry::Refused;
}

ProjectPathGuard::Contents ProjectPathGuard::read(const std::string& path) {
    Contents contents;
    const FilePathParts parts = SplitFilePath(path);
    const std::string parent(parts.folder);
    // look() refuses the project folder itself, as it wants something below it, so a file directly
    // in that folder skips this step.
    if (parent != folder_) {
        contents.entry = look(parent);
        if (contents.entry != Entry::Folder) {
            // A parent that is a file cannot hold anything, so it becomes a refusal; a missing
            // parent is passed on as Missing.
            contents.entry = contents.entry == Entry::File ? Entry::Refused : contents.entry;
            return contents;
        }
    }
    if (parts.folder.empty() || !IsSafePathComponent(parts.name)) {
        contents.entry = Entry::Refused;
        return contents;
    }
    // No link is followed, and a pipe or device is not read.
    int error = 0;
    if (std::optional<std::string> bytes = ReadFileContentsNoLink(path, &error)) {
        contents.entry = Entry::File;
        contents.bytes = std::move(*bytes);
    } else {
        // The outcome of the read itself decides the entry, so no separate look at the file is
        // needed beforehand.
        contents.entry = error == ENOENT ? Entry::Missing : error == EISDIR ? Entry::Folder : Entry::Refused;
    }
    return contents;
}

// A path that does not exist yet still counts as inside, since only Refused is ruled out.
bool isInsideProjectFolder(const std::string& folder, const std::string& path) {
    return ProjectPathGuard(folder).look(path) != ProjectPathGuard::Entry::Refused;
}

std::string itemDataFolderPath(const std::string& folder, const std::string& uuid) {
    if (!isSafeItemUuid(uuid)) {
        return {};
    }
    return folder + kFilesFolder + kDataFolder + uuid;
}

// Creates the item's folder only when nothing is there; an existing entry is left alone. Version 2
// has no folder per item, so there is nothing to do.
void ensureItemDataFolder(const std::string& folder, const std::string& uuid, bool isVersion2,
                          ProjectPathGuard* guard) {
    if (isVersion2) {
        return;
    }
    ProjectPathGuard own(folder);
    // A guard passed in must have been made for the same folder, or look() refuses every path.
    ProjectPathGuard& paths = guard != nullptr ? *guard : own;
    const std::string path = itemDataFolderPath(folder, uuid);
    const ProjectPathGuard::Entry entry = path.empty() ? ProjectPathGuard::Entry::Refused : paths.look(path);
    if (entry == ProjectPathGuard::Entry::Refused) {
        LogSkipped("folder");
    } else if (entry == ProjectPathGuard::Entry::Missing) {
        gFileSystemDelegate->createDirectory(path);
    }
}

// Only the identifier that names the file is checked. In version 2 the ID "12" gives
// "Files/Docs/12_synopsis.txt"; otherwise the UUID "AB-12" gives "Files/Data/AB-12/synopsis.txt".
std::string synopsisFilePath(const std::string& folder, const std::string& uuid, const std::string& id,
                             bool isVersion2) {
    if (isVersion2) {
        return isSafeItemId(id) ? folder + kFilesFolder + kDocsFolder + id + "_" + kSynopsisFile : std::string();
    }
    return isSafeItemUuid(uuid) ? folder + kFilesFolder + kDataFolder + uuid + "/" + kSynopsisFile : std::string();
}

void writeSynopsisFile(const std::string& folder, const std::string& uuid, const std::string& id, bool isVersion2,
                       const std::string& text, ProjectPathGuard* guard) {
    ProjectPathGuard own(folder);
    ProjectPathGuard& paths = guard != nullptr ? *guard : own;
    const std::string path = synopsisFilePath(folder, uuid, id, isVersion2);
    const ProjectPathGuard::Contents old =
        path.empty() ? ProjectPathGuard::Contents{ProjectPathGuard::Entry::Refused, {}} : paths.read(path);
    // A folder under the synopsis file's name is not ours to remove or replace.
    if (old.entry == ProjectPathGuard::Entry::Refused || old.entry == ProjectPathGuard::Entry::Folder) {
        LogSkipped("synopsis");
        return;
    }
    // Empty text means that the item has no synopsis: an existing file is removed, and a missing
    // one needs nothing.
    if (text.empty()) {
        if (old.entry == ProjectPathGuard::Entry::File) {
            gFileSystemDelegate->removeFile(path);
        }
        return;
    }
    // Every sync sends every synopsis back: rewrite only what changed. A file
    // that is not UTF-8 reads repaired, and that text coming back is no change.
    if (old.entry == ProjectPathGuard::Entry::File &&
        (old.bytes == text || (TWLibrary::NeedsUtf8Repair(old.bytes) && SanitizeUtf8(old.bytes) == text))) {
        return;
    }
    // Missing may refer to the file or to its folder, so the folder is looked at by itself and
    // created if needed before the write.
    if (old.entry == ProjectPathGuard::Entry::Missing) {
        const std::string parent = GetDirectoryPath(path);
        if (paths.look(parent) == ProjectPathGuard::Entry::Missing) {
            gFileSystemDelegate->createDirectory(parent);
        }
    }
    // A failed write is only logged, so the caller carries on with its other items.
    if (!WriteFileAtomically(path, text)) {
        CoreLog("Scrivener sync: could not write a synopsis file");
    }
}

std::string contentFilePath(const std::string& folder, const std::string& uuid, const std::string& id,
                            bool isVersion2) {
    if (isVersion2) {
        return isSafeItemId(id) ? folder + kFilesFolder + kDocsFolder + id + kVersion2ContentExtension : std::string();
    }
    return isSafeItemUuid(uuid) ? folder + kFilesFolder + kDataFolder + uuid + "/" + kContentFile : std::string();
}

// The result is empty for a refused path, a missing file, a failed read and an empty file alike,
// so callers cannot tell these apart.
std::string readContentFile(const std::string& folder, const std::string& uuid, const std::string& id,
                            bool isVersion2, ProjectPathGuard* guard) {
    ProjectPathGuard own(folder);
    ProjectPathGuard& paths = guard != nullptr ? *guard : own;
    const std::string path = contentFilePath(folder, uuid, id, isVersion2);
    if (path.empty() || paths.look(path) != ProjectPathGuard::Entry::File) {
        return {};
    }
    bool ok = false;
    std::string bytes = gFileSystemDelegate->readTextFile(path, ok);
    return ok ? bytes : std::string();
}

}  // namespace scrivener
