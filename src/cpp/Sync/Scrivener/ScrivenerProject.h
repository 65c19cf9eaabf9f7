#pragma once
// Where the pieces of a Scrivener project lie on disk: finding the project
// file from the path the user chose, the lock test, loading and validating
// the project file, and the paths of the per-item synopsis and content files.
// Nothing here keeps state; every call works the project out again.
//
// A project is a package (a folder named *.scriv) that holds one *.scrivx
// XML file. UUID and ID texts come from the project file, which may have been
// made by anyone: a path is built from a UUID only when it is made of the
// GUID alphabet and passes IsSafePathComponent, from an ID only when it is
// decimal digits, and no side file is read or written through a symbolic
// link below the project folder. The path builders answer "" otherwise.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "Util/ResultInfo.h"
#include "Xml/TWXmlDocument.h"

namespace scrivener {

inline constexpr char kNoProjectAtPath[] = "There is no valid Scrivener project at that path";

// The project file of a package or the file itself; "" when there is none.
std::string findScrivxPath(const std::string& path);
// The folder that holds the project file; "" when there is none.
std::string projectDirectoryForPath(const std::string& path);
// Files/user.lock beside the project file; "" when there is no project file.
std::string lockFilePath(const std::string& path);
// Whether the lock file exists. A path without a project counts as locked
// and sets code 14 in result.
bool isProjectLocked(const std::string& path, ResultInfo& result);
// The text after "app_path=" on the first line of the lock file that carries
// it; "" when there is none (code 14 when there is no project).
std::string lockingApplicationPath(const std::string& path, ResultInfo& result);
// Whom the lock file names as holding the project, from its key=value lines
// (the machine under host, hostname, computer or machine, with or without
// "_name"; the user under user, username or user_name; keys in any case).
// Empty texts for what it does not say, and for a lock that is no small
// regular file. The texts are made fit to show: one line, UTF-8, short.
struct LockHolder {
    std::string machine;
    std::string user;
};
LockHolder lockHolder(const std::string& path);

// A project file larger than this is refused (code 21) before it is read:
// the binder of a real project is a few megabytes even with tens of
// thousands of items, and reading a huge file costs seconds and gigabytes.
inline constexpr std::uint64_t kDefaultMaximumProjectFileBytes = std::uint64_t{256} << 20;
inline constexpr std::int32_t kProjectFileTooLarge = 21;
void setMaximumProjectFileBytes(std::uint64_t bytes);  // for tests
std::uint64_t maximumProjectFileBytes();

// The project file as the XML model loads it (bad UTF-8 repaired).
std::unique_ptr<TWLibrary::TWXmlDocument> loadProjectDocument(const std::string& scrivxPath, ResultInfo& result);
// The same for a write: a file whose bytes would need repair is refused with
// code 5, so that a project in another encoding is never saved repaired.
std::unique_ptr<TWLibrary::TWXmlDocument> loadProjectDocumentForWriting(const std::string& scrivxPath,
                                                                        ResultInfo& result);
// Root, Binder and Version checks; isVersion2 is set only on success.
bool validateProjectDocument(const TWLibrary::TWXmlDocument* document, ResultInfo& result, bool& isVersion2);

// Whether a binder item's UUID or numeric ID may name a file.
bool isSafeItemUuid(const std::string& uuid);
bool isSafeItemId(const std::string& id);
// Looks at paths below a project folder before they are read or written:
// every part below the folder must be a real folder (no symbolic link) and
// the last a folder or a regular file. It remembers the folders it has seen,
// so make one for one read or one write-back and let it go.
class ProjectPathGuard {
public:
    enum class Entry { Missing, File, Folder, Refused };

    struct Contents {
        Entry entry = Entry::Missing;
        std::string bytes;  // the file's bytes when entry is File
    };

    explicit ProjectPathGuard(std::string folder) : folder_(std::move(folder)) {}
    // Missing as soon as a part does not exist (it may be made).
    Entry look(const std::string& path);
    // What look() answers, and for a file its bytes, read through one
    // descriptor that follows no link (a file that cannot be read is Refused).
    Contents read(const std::string& path);

private:
    std::string folder_;
    std::unordered_map<std::string, bool> folders_;  // path -> usable
};

// Whether path (built below folder) reaches no symbolic link on its way down
// from folder; parts that do not exist yet count as safe.
bool isInsideProjectFolder(const std::string& folder, const std::string& path);

// The path builders answer "" for a UUID or ID that cannot name a file. The
// operations take a guard for the whole read or write, or make their own.
std::string itemDataFolderPath(const std::string& folder, const std::string& uuid);
// Makes Files/Data/UUID for a Scrivener 3 project; nothing for version 2.
void ensureItemDataFolder(const std::string& folder, const std::string& uuid, bool isVersion2,
                          ProjectPathGuard* guard = nullptr);
std::string synopsisFilePath(const std::string& folder, const std::string& uuid, const std::string& id,
                             bool isVersion2);
// A non-empty text replaces the synopsis file (atomically, and only when its
// bytes differ); an empty one removes it, but never a folder.
void writeSynopsisFile(const std::string& folder, const std::string& uuid, const std::string& id, bool isVersion2,
                       const std::string& text, ProjectPathGuard* guard = nullptr);
// The item's text: Files/Docs/ID.rtf in a version-2 project, else
// Files/Data/UUID/content.rtf.
std::string contentFilePath(const std::string& folder, const std::string& uuid, const std::string& id,
                            bool isVersion2);
std::string readContentFile(const std::string& folder, const std::string& uuid, const std::string& id,
                            bool isVersion2, ProjectPathGuard* guard = nullptr);

}  // namespace scrivener
