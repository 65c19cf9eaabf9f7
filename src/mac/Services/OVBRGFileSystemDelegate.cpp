/*
 * Serves the core's file requests with POSIX status calls, the standard file system library and
 * the shared file operations. Paths pass through ToNSString first, and one it cannot convert ends
 * as false, zero, an empty result or a failed stream instead of reaching the system. Status
 * supplies the facts for the queries, WithPath and WithTwoPaths carry the conversion for the
 * simple forwarding methods, and ListedNames feeds both listings. The methods here keep no state
 * between calls, so each answer reflects the disk at that moment.
 */
#include "Services/OVBRGFileSystemDelegate.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <regex>
#include <sys/stat.h>

#include "Foundation/FileManagerExtensions.h"
#include "Foundation/PathComponents.h"
#include "Foundation/PlatformText.h"
#include "Services/FileOperations.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "kit/Log.h"

namespace {

// An empty result covers a path that cannot be converted, a missing item and a failed status call
// alike. With followLinks false a symbolic link is described itself, not its target.
std::optional<struct stat> Status(const PlatformString& path, bool followLinks) {
    struct stat status {};
    if (!path) return std::nullopt;
    int result = followLinks ? ::stat(path->c_str(), &status) : ::lstat(path->c_str(), &status);
    if (result != 0) return std::nullopt;
    return status;
}

// The entry names of a folder that the platform can name.
std::vector<std::string> ListedNames(const PlatformString& folder) {
    std::vector<std::string> names;
    if (!folder) return names;
    for (std::string& name : ContentsOfDirectoryAtPath(*folder).value_or(std::vector<std::string>())) {
        // A name that conversion would change or reject is dropped, since a path built from it
        // would not lead back to the same entry.
        if (ToNSString(name) == name) names.push_back(std::move(name));
    }
    return names;
}

// The operation runs only when both paths convert; otherwise the answer is false and nothing on
// disk is touched.
template <typename Operation>
bool WithTwoPaths(const std::string& path1, const std::string& path2, Operation operation) {
    PlatformString platform1 = ToNSString(path1);
    PlatformString platform2 = ToNSString(path2);
    return platform1 && platform2 && operation(*platform1, *platform2);
}

template <typename Operation>
std::string WithPath(const std::string& path, Operation operation) {
    PlatformString platform = ToNSString(path);
    return platform ? operation(*platform) : std::string();
}

}  // namespace

std::vector<std::string> OVBRGFileSystemDelegate::listFilesWithExtensions(const std::string& folderPath,
                                                                          const std::vector<std::string>& extensions) {
    std::vector<std::string> paths;
    for (const std::string& name : ListedNames(ToNSString(folderPath))) {
        // An empty extension list lets every name through. Otherwise the comparison is exact, so
        // "TXT" does not match "txt".
        if (!extensions.empty() &&
            std::find(extensions.begin(), extensions.end(), PathExtension(name)) == extensions.end()) {
            continue;
        }
        paths.push_back(JoinPath(folderPath, name));
    }
    return paths;
}

std::vector<std::string> OVBRGFileSystemDelegate::listFilesMatching(const std::string& folderPath,
                                                                    const std::string& pattern) {
    std::string expression = pattern;
    // Only "*" is translated; the rest of the pattern is read as a regular expression. "report*"
    // becomes "report.*", which must match the whole name: "report1" passes and "myreport" does
    // not.
    ReplaceAll(expression, "*", ".*");
    std::regex matcher;
    try {
        matcher.assign(expression);
    } catch (const std::regex_error&) {
        return {};
    }
    std::vector<std::string> paths;
    for (const std::string& entry : ListedNames(ToNSString(folderPath))) {
        std::string name = GetFileName(entry);
        try {
            if (std::regex_match(name, matcher)) paths.push_back(JoinPath(folderPath, name));
        } catch (const std::regex_error&) {
            // the engine gave up on this name (too complex): not a match
        }
    }
    return paths;
}

bool OVBRGFileSystemDelegate::copyFile(const std::string& sourcePath, const std::string& destinationPath) {
    return WithTwoPaths(sourcePath, destinationPath, CopyItem);
}

bool OVBRGFileSystemDelegate::moveItem(const std::string& sourcePath, const std::string& destinationPath) {
    return WithTwoPaths(sourcePath, destinationPath, MoveItem);
}

bool OVBRGFileSystemDelegate::copyDirectory(const std::string& sourcePath, const std::string& destinationPath) {
    // CopyItem handles files and folders alike, so both kinds of copy share one path.
    return copyFile(sourcePath, destinationPath);
}

bool OVBRGFileSystemDelegate::removeFile(const std::string& path) {
    PlatformString platform = ToNSString(path);
    return platform && RemoveItem(*platform);
}

bool OVBRGFileSystemDelegate::removeDirectory(const std::string& path) { return removeFile(path); }

bool OVBRGFileSystemDelegate::fileExists(const std::string& path) {
    // Links are followed, so a link whose target is gone counts as not existing.
    return Status(ToNSString(path), true).has_value();
}

bool OVBRGFileSystemDelegate::isDirectory(const std::string& path) {
    std::optional<struct stat> status = Status(ToNSString(path), true);
    return status && S_ISDIR(status->st_mode);
}

std::string OVBRGFileSystemDelegate::applicationPath() {
    std::error_code ec;
    // On Linux this link names the running program's own file, so the result does not depend on
    // the current folder.
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : ToStdString(ToNSString(executable.parent_path().string()));
}

std::string OVBRGFileSystemDelegate::appSupportFolderPath() { return ToStdString(applicationSupportFolder()); }

std::string OVBRGFileSystemDelegate::appSupportSubfolderPath(const std::string& name) {
    return WithPath(name, [](const std::string& platformName) {
        return ToStdString(applicationSupportSubFolderWithName(platformName, true));
    });
}

std::string OVBRGFileSystemDelegate::cacheFolderPath() { return ToStdString(applicationCacheFolder()); }

std::string OVBRGFileSystemDelegate::cacheSubfolderPath(const std::string& name) {
    return WithPath(name, [](const std::string& platformName) {
        return ToStdString(applicationCacheSubFolderWithName(platformName, true));
    });
}

std::string OVBRGFileSystemDelegate::platformFolderPathA() { return {}; }

std::string OVBRGFileSystemDelegate::platformFolderPathB() { return {}; }

bool OVBRGFileSystemDelegate::createDirectory(const std::string& path) {
    PlatformString platform = ToNSString(path);
    if (!platform) return false;
    // An existing folder, or a link to one, is already a success; anything else under that name
    // gives false without an attempt to create.
    if (std::optional<struct stat> status = Status(platform, true)) return S_ISDIR(status->st_mode);
    return CreateDirectoryWithParents(*platform);
}

std::uint32_t OVBRGFileSystemDelegate::lastModifiedTimestamp(const std::string& path) {
    std::optional<struct stat> status = Status(ToNSString(path), false);
    if (!status) {
        kit::Log("OVBrgFileSystemDelegate: could not get lastModifiedTimestamp");
        return 0;
    }
    double seconds =
        static_cast<double>(status->st_mtim.tv_sec) + static_cast<double>(status->st_mtim.tv_nsec) / 1e9;
    // Both limits are checked before the cast, because converting a double outside the target's
    // range is undefined. Times up to 1970 give 0, later ones lose their fraction (12.9 becomes
    // 12), and the top value is 4,294,967,295.
    if (seconds <= 0) return 0;
    if (seconds >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(seconds);
}

std::string OVBRGFileSystemDelegate::pathExtension(const std::string& path) { return WithPath(path, PathExtension); }

std::string OVBRGFileSystemDelegate::lastPathComponent(const std::string& path) {
    return WithPath(path, LastPathComponent);
}

std::string OVBRGFileSystemDelegate::parentPath(const std::string& path) {
    return WithPath(path, DeletingLastPathComponent);
}

std::string OVBRGFileSystemDelegate::parentPathWithoutExtension(const std::string& path) {
    // The extension is taken from the parent, not from the item: "/a/b.bundle/c" gives
    // "/a/b.bundle" and then "/a/b".
    return WithPath(path, [](const std::string& p) { return DeletingPathExtension(DeletingLastPathComponent(p)); });
}

std::string OVBRGFileSystemDelegate::relativePath(const std::string& folderPath, const std::string& path) {
    PlatformString folder = ToNSString(folderPath);
    PlatformString item = ToNSString(path);
    if (!folder || !item) return {};
    // Works on the text alone, without looking at the disk: from "/a/b", the path "/a/b/c/d.txt"
    // gives "c/d.txt" and "/a/x" gives "../x". An absolute path set against a relative one gives
    // an empty string.
    return std::filesystem::path(*item).lexically_relative(*folder).string();
}

std::string OVBRGFileSystemDelegate::resolvePath(const std::string& basePath, const std::string& relativePath) {
    std::string base = basePath;
    ReplaceAll(base, "file://", "");
    // The added slash means joined is never empty, so reading its first character below is valid.
    // It also keeps a relativePath that begins with a slash under the base.
    std::string joined = base + "/" + relativePath;
    // Only a bare "~" component stands for the home folder; "~name/x" stays as it is and is
    // treated as a relative path.
    if (joined[0] == '~' && (joined.size() == 1 || joined[1] == '/')) {
        std::optional<std::string> home = HomeFolderPath();
        if (home) joined = *home + joined.substr(1);
    }
    PlatformString platform = ToNSString(joined);
    if (!platform) return {};
    std::filesystem::path path(*platform);
    if (path.is_relative()) path = std::filesystem::path(currentDirectoryPath()) / path;
    std::string resolved = path.lexically_normal().string();
    while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    return resolved;
}

std::string OVBRGFileSystemDelegate::currentDirectoryPath() {
    std::error_code ec;
    std::filesystem::path current = std::filesystem::current_path(ec);
    return ec ? std::string() : ToStdString(ToNSString(current.string()));
}

std::ofstream OVBRGFileSystemDelegate::openOutputStream(const std::string& path) {
    std::ofstream out;
    if (PlatformString platform = ToNSString(path)) {
        out.open(*platform, std::ios::out | std::ios::binary | std::ios::trunc);
    } else {
        // Makes the stream test false, so callers see the same result as for a file that could not
        // be opened.
        out.setstate(std::ios::failbit);
    }
    return out;
}

std::ifstream OVBRGFileSystemDelegate::openInputStream(const std::string& path) {
    std::ifstream in;
    PlatformString platform = ToNSString(path);
    std::optional<struct stat> status = Status(platform, true);
    // Only regular files are opened, since opening a folder can appear to succeed and opening a
    // named pipe can block until a writer comes.
    if (status && S_ISREG(status->st_mode)) {
        in.open(*platform, std::ios::in | std::ios::binary);
    } else {
        in.setstate(std::ios::failbit);
    }
    return in;
}

std::uint64_t OVBRGFileSystemDelegate::fileSize(const std::string& path) {
    // A link is measured itself, so its size is the length of its target path. Zero can mean an
    // empty file or a failure; only the failure is logged.
    std::optional<struct stat> status = Status(ToNSString(path), false);
    if (!status) {
        kit::Log("OVBrgFileSystemDelegate: could not get fileSize");
        return 0;
    }
    return static_cast<std::uint64_t>(status->st_size);
}

bool OVBRGFileSystemDelegate::filesAreEqual(const std::string& path1, const std::string& path2) {
    return WithTwoPaths(path1, path2, ContentsEqual);
}
