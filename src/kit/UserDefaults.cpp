#include "kit/UserDefaults.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string_view>
#include <sys/stat.h>

#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "kit/XdgFolders.h"
#include "Util/SafeFiles.h"

namespace kit {

namespace {

// Makes every missing folder of path, private to the user as the XDG rules
// ask for folders they make.
bool MakeFolders(const std::string& path) {
    // The search starts at 1 so that a leading slash never yields an empty prefix. For "/a/b" the
    // loop tries "/a", then the search gives npos, substr takes the whole path, and the loop ends.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // EEXIST is also the answer when a plain file has that name, so the last part is checked to be
    // a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Prepares text for from_chars, which skips no white space itself. "  +5" becomes "5"; "+-5" keeps
// its plus so that it fails to parse instead of reading as -5.
std::string_view SkipLeadingSpace(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\n\r\f\v");
    text.remove_prefix(start == std::string_view::npos ? text.size() : start);
    // from_chars takes a "-" but not a "+".
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    return text;
}

// Parsing stops at the first character that cannot continue the number, so "2.5kg" gives 2.5. Text
// without a number, or with one out of range, gives 0. The result does not depend on the locale.
double LeadingDouble(std::string_view text) {
    text = SkipLeadingSpace(text);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0.0;
}

// The range checks must come before the cast, because casting NaN or an out-of-range double to an
// integer is undefined. Within range the cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
std::int64_t ClampToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exact as a double; anything at or above it is out of range.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// For a double, to_chars gives the shortest text that reads back as the same value, so 0.1 gives
// "0.1" and 1.0 gives "1". The buffer has room for any 64-bit integer or double in this form.
template <typename Number>
std::string DecimalText(Number number) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, number);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace

UserDefaults::UserDefaults(std::string filePath) : filePath_(std::move(filePath)) {}

std::string UserDefaults::standardFilePath() {
    const std::optional<std::string> config = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    return config ? *config + "/ostrel-sendral/preferences.json" : std::string();
}

// The path is worked out at each call, so a changed environment leads to another store. Callers
// with the same path must share one object: two stores over one file would overwrite each other's
// changes. The map keeps each store until the process ends.
std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<UserDefaults>> stores;
    const std::string path = standardFilePath();
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<UserDefaults>& store = stores[path];
    if (!store) {
        store = std::make_shared<UserDefaults>(path);
    }
    return store;
}

void UserDefaults::loadLocked() {
    if (loaded_) {
        return;
    }
    if (filePath_.empty()) {
        loaded_ = true;
        return;
    }
    int error = 0;
    const std::optional<std::string> text = ReadFileContents(filePath_, &error);
    // A missing file counts as loaded and leaves the store empty, so the first setter can create
    // it.
    if (!text) {
        // A file that is there but cannot be read now (no free descriptor, an
        // I/O error) is read again at the next call; until then the store
        // must not write over it.
        loaded_ = error == ENOENT || error == ENOTDIR;
        return;
    }
    // Set before parsing, so a file with damaged content also ends as an empty store that may be
    // saved, and is not read again.
    loaded_ = true;
    std::optional<Json::Value> parsed = JsonParse(*text);
    if (parsed && parsed->isObject()) {
        stored_ = std::move(*parsed);
        return;
    }
    // Keep the damaged bytes for the user instead of writing over them.
    std::rename(filePath_.c_str(), (filePath_ + ".damaged").c_str());
}

bool UserDefaults::saveLocked() {
    if (filePath_.empty()) {
        return false;
    }
    const std::string_view folder = SplitFilePath(filePath_).folder;
    const bool saved = (folder.empty() || folder == "/" || MakeFolders(std::string(folder))) &&
                       WriteFileAtomically(filePath_, JsonWriteStyled(stored_), 0600);
    dirty_ = !saved;
    return saved;
}

// The result points into stored_ or defaults_, so it is good only while the lock is held and
// nothing changes. Callers copy what they need before returning.
const Json::Value* UserDefaults::findLocked(const std::string& key) {
    loadLocked();
    // A null in a hand-edited file reads as missing, as a setter would make it.
    const Json::Value* value = JsonFind(stored_, key);
    if (value == nullptr || value->isNull()) {
        value = JsonFind(defaults_, key);
    }
    return value != nullptr && !value->isNull() ? value : nullptr;
}

bool UserDefaults::changeLocked(const std::string& key, const Json::Value* value) {
    loadLocked();
    // Saving now would replace a file whose contents were never read, so the change is refused
    // before memory is touched.
    if (!loaded_) {
        return false;
    }
    const Json::Value* current = JsonFind(stored_, key);
    const bool removing = value == nullptr || value->isNull();
    // The comparison is with the stored value and not the default, so setting a key to its default
    // value still stores it. That keeps the choice if the default changes later.
    const bool unchanged = removing ? current == nullptr : (current != nullptr && *current == *value);
    if (unchanged) {
        // An unchanged value costs no write unless an earlier write failed, in which case this
        // call retries it.
        return !dirty_ || saveLocked();
    }
    if (removing) {
        stored_.removeMember(key);
    } else {
        stored_[key] = *value;
    }
    return saveLocked();
}

std::optional<Json::Value> UserDefaults::objectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value* value = findLocked(key);
    return value != nullptr ? std::optional<Json::Value>(*value) : std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value* value = findLocked(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    switch (value->type()) {
        case Json::stringValue:
            return value->asString();
        case Json::booleanValue:
            return std::string(value->asBool() ? "1" : "0");
        case Json::intValue:
            return DecimalText(value->asInt64());
        case Json::uintValue:
            return DecimalText(value->asUInt64());
        case Json::realValue:
            return DecimalText(value->asDouble());
        default:
            return std::nullopt;
    }
}

// Only the exact texts "YES" and "1" count as true; "yes" and "true" read as false, as do lists
// and objects.
bool UserDefaults::boolForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value* value = findLocked(key);
    if (value == nullptr) {
        return false;
    }
    if (value->isBool()) {
        return value->asBool();
    }
    // JsonCpp's isDouble() also accepts integers, so this branch covers every number.
    if (value->isDouble()) {
        return value->asDouble() != 0.0;
    }
    if (value->isString()) {
        const std::string text = value->asString();
        return text == "YES" || text == "1";
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value* value = findLocked(key);
    if (value == nullptr) {
        return 0;
    }
    switch (value->type()) {
        case Json::intValue:
            return value->asInt64();
        case Json::uintValue:
            // An unsigned value beyond the signed range is held at the maximum: 2^63 reads as 2^63
            // - 1.
            return value->isInt64() ? value->asInt64() : std::numeric_limits<std::int64_t>::max();
        case Json::realValue:
            return ClampToInt64(value->asDouble());
        case Json::booleanValue:
            return value->asBool() ? 1 : 0;
        case Json::stringValue:
            return ReadLeadingInt64(value->asString()).value;
        default:
            return 0;
    }
}

double UserDefaults::doubleForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value* value = findLocked(key);
    if (value == nullptr) {
        return 0.0;
    }
    if (value->isDouble()) {
        return value->asDouble();
    }
    if (value->isBool()) {
        return value->asBool() ? 1.0 : 0.0;
    }
    if (value->isString()) {
        return LeadingDouble(value->asString());
    }
    return 0.0;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value* value = findLocked(key);
    if (value == nullptr || !value->isArray()) {
        return std::nullopt;
    }
    // One element that is not a text makes the whole list read as missing, never as a shortened
    // list. An empty list is returned as an empty vector.
    std::vector<std::string> texts;
    for (const Json::Value& element : *value) {
        if (!element.isString()) {
            return std::nullopt;
        }
        texts.push_back(element.asString());
    }
    return texts;
}

// The typed setters build a JSON value and end here. They must not lock the mutex themselves,
// since it is not recursive and this method takes it.
bool UserDefaults::setObject(const Json::Value& value, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return changeLocked(key, &value);
}

bool UserDefaults::setString(const std::string& value, const std::string& key) {
    return setObject(Json::Value(value), key);
}

bool UserDefaults::setBool(bool value, const std::string& key) { return setObject(Json::Value(value), key); }

bool UserDefaults::setInteger(std::int64_t value, const std::string& key) {
    // The cast names JsonCpp's own 64-bit type, so the constructor choice is clear even where
    // std::int64_t is a different type of the same width.
    return setObject(Json::Value(static_cast<Json::Int64>(value)), key);
}

bool UserDefaults::setDouble(double value, const std::string& key) { return setObject(Json::Value(value), key); }

bool UserDefaults::setStringArray(const std::vector<std::string>& value, const std::string& key) {
    Json::Value list(Json::arrayValue);
    for (const std::string& text : value) {
        list.append(text);
    }
    return setObject(list, key);
}

// Only the stored value goes; a registered default for the key shows through again.
bool UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return changeLocked(key, nullptr);
}

// Later registrations win name by name, and other names stay. Nothing is saved, because defaults
// are not part of the file.
void UserDefaults::registerDefaults(const Json::Value& defaults) {
    if (!defaults.isObject()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& name : defaults.getMemberNames()) {
        defaults_[name] = defaults[name];
    }
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    return !dirty_ || saveLocked();
}

}  // namespace kit
