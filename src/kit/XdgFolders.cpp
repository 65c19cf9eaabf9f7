/*
 * Finds folders from the environment first and falls back step by step. XdgBaseFolder uses
 * HomeFolder when its own variable is unset or relative, and HomeFolder turns to the password
 * database.
 */
#include "kit/XdgFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kit {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    // The size test keeps the root: "/srv/data//" becomes "/srv/data", but "//" stops at "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::optional<std::string> HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return WithoutTrailingSlashes(home);
    }
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 and a null result, so both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return WithoutTrailingSlashes(found->pw_dir);
}

std::optional<std::string> XdgBaseFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return WithoutTrailingSlashes(value);
    }
    std::optional<std::string> home = HomeFolder();
    if (!home) {
        return std::nullopt;
    }
    return *home + "/" + underHome;
}

}  // namespace kit
