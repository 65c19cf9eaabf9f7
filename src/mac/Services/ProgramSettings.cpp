/*
 * Looks a setting up by turning its key into an environment name and, when that variable is unset
 * or empty, reading the JSON file afresh. Nothing is cached between calls, so an edit to the file
 * shows at the next lookup. A missing, refused or malformed file ends as an empty optional, which
 * a caller cannot tell from an unset key.
 */
#include "Services/ProgramSettings.h"

#include <cstdlib>
#include <sys/stat.h>

#include "Util/JsonUtils.h"
#include "Util/SafeFiles.h"
#include "kit/Log.h"
#include "kit/XdgFolders.h"

namespace ProgramSettings {

std::string EnvironmentName(std::string_view key) {
    std::string name = "OSTREL_";
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c >= 'A' && c <= 'Z') {
            // Each capital gets its own underscore unless it comes first: "webSiteUrl" ends as
            // WEB_SITE_URL, but "siteURL" would end as SITE_U_R_L.
            if (i > 0) {
                name += '_';
            }
            name += c;
        } else if (c >= 'a' && c <= 'z') {
            name += static_cast<char>(c - 'a' + 'A');
        } else {
            name += c;
        }
    }
    return name;
}

std::string FilePath() {
    const std::optional<std::string> config = kit::XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    return config ? *config + "/ostrel-sendral/settings.json" : std::string();
}

namespace {

std::optional<std::string> FromFile(std::string_view key) {
    const std::string path = FilePath();
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // lstat describes a symbolic link itself, so a linked settings file is refused too. The mask
    // 077 covers the group and other bits: 0640 leaves 040 and is refused, 0400 leaves 0 and
    // passes.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        kit::Log("ProgramSettings: settings.json is not a private file of this user (mode 0600); ignored");
        return std::nullopt;
    }
    const std::optional<std::string> text = ReadFileContents(path);
    const std::optional<Json::Value> settings = text ? JsonParse(*text) : std::nullopt;
    if (!settings || !settings->isObject()) {
        kit::Log("ProgramSettings: settings.json is not a JSON object; ignored");
        return std::nullopt;
    }
    return JsonFindString(*settings, key);
}

}  // namespace

std::optional<std::string> Value(std::string_view key) {
    const char* fromEnvironment = std::getenv(EnvironmentName(key).c_str());
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return std::string(fromEnvironment);
    }
    std::optional<std::string> value = FromFile(key);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace ProgramSettings
