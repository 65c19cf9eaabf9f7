#pragma once
// Folder and file operations the shell adds to the platform: the program's
// per-user folders (XDG: application support under $XDG_DATA_HOME, caches
// under $XDG_CACHE_HOME, each in a folder named for the program; the
// variables are read on every call), listings and modification times.
//
// A folder operation that answers nothing has failed: never join a name to
// its answer.
#include <optional>
#include <string>
#include <vector>

#include "Foundation/PlatformText.h"

inline constexpr char kApplicationFolderName[] = "ostrel-sendral";

// $HOME, else the home folder of the user database (absolute paths only);
// none when neither is known.
std::optional<std::string> HomeFolderPath();

// The entry names directly in the folder ("." and ".." left out), in the
// order the system lists them; none when the folder cannot be listed.
std::optional<std::vector<std::string>> ContentsOfDirectoryAtPath(const std::string& path);

// The folder and all its missing parents; true when a folder is there now.
bool CreateDirectoryWithParents(const std::string& path);

// The folders are created with their parents every time.
std::optional<std::string> applicationSupportFolder();
std::optional<std::string> applicationSupportSubFolderWithName(const std::string& name, bool createIfNeeded);
std::optional<std::string> applicationCacheFolder();
std::optional<std::string> applicationCacheSubFolderWithName(const std::string& name, bool createIfNeeded);
std::optional<std::string> subFolderOfParent(const std::string& parentPath, const std::string& name,
                                             bool createIfNeeded);

// Seconds since 2001-01-01 00:00 UTC, fraction kept, of the item itself (a
// link is not followed); 0.0 when it cannot be read.
double lastModificationTimestampForPath(const std::string& path);

// The paths of the entries that are folders (links to folders included).
std::vector<std::string> foldersInDirectory(const std::string& folderPath);
// The paths of the entries whose extension is exactly the given one.
std::vector<std::string> filesInDirectory(const std::string& folderPath, const std::string& extension);
// The paths (or names) of the entries whose extension, lowered, is the type,
// lowered; every entry when there is no type. None when the folder cannot be
// listed.
std::optional<std::vector<std::string>> pathsForContentsOfType(const PlatformString& type,
                                                               const std::string& folderPath);
std::optional<std::vector<std::string>> filenamesForContentsOfType(const PlatformString& type,
                                                                   const std::string& folderPath);

bool pathHasReadWriteAccess(const std::string& path);
bool pathHasReadAccess(const std::string& path);

// The real path of path (every link resolved) when it lies inside the real
// path of folder; none when it lies elsewhere, is folder itself, or either
// cannot be resolved.
std::optional<std::string> RealPathInsideFolder(const std::string& path, const std::string& folder);
