/*
 * Finds and creates the program's per-user folders, lists folders and answers questions about
 * single paths. The application folder functions go through ProgramFolder, which creates the
 * folder before naming it, and SubFolder carries a missing parent through as no answer. The
 * listings all rest on ContentsOfDirectoryAtPath and differ in how they filter its names and in
 * what they return when it fails. Nothing is cached, so each call asks the file system again.
 */
#include "Foundation/FileManagerExtensions.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/PathComponents.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "kit/XdgFolders.h"

namespace {

constexpr double kSecondsFrom1970To2001 = 978307200.0;

std::optional<std::string> ProgramFolder(const char* variable, const char* underHome) {
    std::optional<std::string> base = kit::XdgBaseFolder(variable, underHome);
    if (!base) return std::nullopt;
    std::string folder = JoinPath(*base, kApplicationFolderName);
    if (!CreateDirectoryWithParents(folder)) return std::nullopt;
    return folder;
}

// Checks the parent first, so that a failed base folder is never joined with a name. By then the
// caller has already made the program's own folder: createIfNeeded governs only the last level.
std::optional<std::string> SubFolder(const std::optional<std::string>& parent, const std::string& name,
                                     bool createIfNeeded) {
    if (!parent) return std::nullopt;
    return subFolderOfParent(*parent, name, createIfNeeded);
}

std::optional<std::vector<std::string>> ContentsOfType(const PlatformString& type, const std::string& folderPath,
                                                       bool asPaths) {
    std::optional<std::vector<std::string>> names = ContentsOfDirectoryAtPath(folderPath);
    if (!names || names->empty()) return names;
    std::vector<std::string> result;
    // Lowered once for the whole loop. The type has no leading dot: "TIFF" matches "scan.Tiff". A
    // type that is present but empty selects the names without an extension, which is not the same
    // as having no type.
    const std::string wanted = type ? ToLower(*type) : std::string();
    for (const std::string& name : *names) {
        if (type && ToLower(PathExtension(name)) != wanted) continue;
        result.push_back(asPaths ? JoinPath(folderPath, name) : name);
    }
    return result;
}

}  // namespace

std::optional<std::string> HomeFolderPath() { return kit::HomeFolder(); }

std::optional<std::vector<std::string>> ContentsOfDirectoryAtPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    // increment(ec) reports a read error through ec, where ++ would throw. On an error the
    // iterator becomes the end iterator, so the loop stops and the check after it discards the
    // partial list.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) return std::nullopt;
    return names;
}

bool CreateDirectoryWithParents(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so its result can't tell
    // success from failure. Asking what is there now covers both cases, and also rejects a plain
    // file of that name.
    return std::filesystem::is_directory(path, ec);
}

std::optional<std::string> applicationSupportFolder() { return ProgramFolder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> applicationSupportSubFolderWithName(const std::string& name, bool createIfNeeded) {
    return SubFolder(applicationSupportFolder(), name, createIfNeeded);
}

std::optional<std::string> applicationCacheFolder() { return ProgramFolder("XDG_CACHE_HOME", ".cache"); }

std::optional<std::string> applicationCacheSubFolderWithName(const std::string& name, bool createIfNeeded) {
    return SubFolder(applicationCacheFolder(), name, createIfNeeded);
}

std::optional<std::string> subFolderOfParent(const std::string& parentPath, const std::string& name,
                                             bool createIfNeeded) {
    // An empty parent would turn the name into a path relative to the working directory.
    if (parentPath.empty()) return std::nullopt;
    std::string folder = JoinPath(parentPath, name);
    if (createIfNeeded && !CreateDirectoryWithParents(folder)) return std::nullopt;
    return folder;
}

double lastModificationTimestampForPath(const std::string& path) {
    // lstat describes a link itself, so a changed target does not show here.
    struct stat attributes {};
    if (lstat(path.c_str(), &attributes) != 0) return 0.0;
    // 978307201 seconds and 500000000 nanoseconds give 1.5. Items last changed before 2001 give
    // negative values.
    return static_cast<double>(attributes.st_mtim.tv_sec) - kSecondsFrom1970To2001 +
           static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
}

std::vector<std::string> foldersInDirectory(const std::string& folderPath) {
    std::vector<std::string> folders;
    // A folder that can't be listed counts as empty here; callers that must tell the two apart
    // need ContentsOfDirectoryAtPath. value_or returns a vector of its own, which lives as long as
    // the loop.
    for (const std::string& name : ContentsOfDirectoryAtPath(folderPath).value_or(std::vector<std::string>())) {
        std::string path = JoinPath(folderPath, name);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) folders.push_back(path);
    }
    return folders;
}

std::vector<std::string> filesInDirectory(const std::string& folderPath, const std::string& extension) {
    std::vector<std::string> files;
    for (const std::string& name : ContentsOfDirectoryAtPath(folderPath).value_or(std::vector<std::string>())) {
        // The comparison is case-sensitive, unlike ContentsOfType, and looks only at the name: a
        // folder called "old.txt" is listed for "txt" too.
        if (PathExtension(name) == extension) files.push_back(JoinPath(folderPath, name));
    }
    return files;
}

std::optional<std::vector<std::string>> pathsForContentsOfType(const PlatformString& type,
                                                               const std::string& folderPath) {
    return ContentsOfType(type, folderPath, true);
}

std::optional<std::vector<std::string>> filenamesForContentsOfType(const PlatformString& type,
                                                                   const std::string& folderPath) {
    return ContentsOfType(type, folderPath, false);
}

// access() checks for the real user of the process and follows links. The answer holds only for
// this moment, so opening the file can still fail.
bool pathHasReadWriteAccess(const std::string& path) { return access(path.c_str(), R_OK | W_OK) == 0; }

bool pathHasReadAccess(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::optional<std::string> RealPathInsideFolder(const std::string& path, const std::string& folder) {
    char resolvedFolder[PATH_MAX];
    char resolvedPath[PATH_MAX];
    if (::realpath(folder.c_str(), resolvedFolder) == nullptr || ::realpath(path.c_str(), resolvedPath) == nullptr) {
        return std::nullopt;
    }
    const std::string inner(resolvedPath);
    // The added "/" makes the match end at a whole component: "/data/old-2/x" does not count as
    // inside "/data/old", nor does "/data/old" itself.
    if (inner.rfind(std::string(resolvedFolder) + "/", 0) != 0) return std::nullopt;
    return inner;
}
