/*
 * Keeps the user's preferences in a key-value store and exchanges them with the page as one JSON
 * object. Construction first brings in values from an older preferences file and registers
 * defaults, then makes sure that an identifier and a skin exist. Reading goes key by key through
 * copyKey, which picks the JSON type from the key lists, and falls back to defaultValueForKey.
 * Writing compares the page's message with that same reading, stores only what differs and posts
 * one notification if anything changed. The list in preferenceKeys drives both directions.
 */
#include "App/PreferenceManager.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <langinfo.h>
#include <locale.h>

#include "Foundation/FileManagerExtensions.h"
#include "Foundation/GuidMaker.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "WebBridge/MessagePayloads.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"

namespace {

bool IsNumber(const Json::Value& value) {
    const Json::ValueType type = value.type();
    return type == Json::intValue || type == Json::uintValue || type == Json::realValue;
}

// Numbers by value (13 equals 13.0), booleans only with booleans, texts by
// their bytes, anything else by kind and content.
bool SameValue(const Json::Value& a, const Json::Value& b) {
    // Without this test first, true and 1 could be taken for equal; here a boolean and a number
    // always differ.
    if (a.isBool() || b.isBool()) {
        return a.isBool() && b.isBool() && a.asBool() == b.asBool();
    }
    if (IsNumber(a) && IsNumber(b)) {
        // Two integers are compared as integers, since a double cannot tell large neighbouring
        // values apart.
        if (a.type() != Json::realValue && b.type() != Json::realValue) {
            if (a.isInt64() && b.isInt64()) {
                return a.asInt64() == b.asInt64();
            }
            // Reached when at least one value is outside the signed 64-bit range. A negative
            // number is no UInt64, so it never equals a huge positive one.
            return a.isUInt64() && b.isUInt64() && a.asUInt64() == b.asUInt64();
        }
        return a.asDouble() == b.asDouble();
    }
    return a.type() == b.type() && a == b;
}

// A whole number goes to the page as an integer (13, not 13.0).
std::optional<Json::Value> NumberValue(double number) {
    // JSON has no form for NaN or infinity, so such a number counts as no value.
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    // The limit is 2 to the power 53, below which a double holds every whole number exactly; it
    // also keeps the cast within Int64. 13.0 becomes 13, while 12.5 stays a real number.
    if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
        return Json::Value(static_cast<Json::Int64>(number));
    }
    return Json::Value(number);
}

// The backup worker writes into this folder, so only an absolute path will do.
bool IsAbsolutePathValue(const Json::Value& value) {
    if (!value.isString()) {
        return false;
    }
    const std::string path = value.asString();
    // A NUL inside the text would cut the path short in C file calls, so it is refused as well.
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

bool Contains(const std::vector<std::string>& list, std::string_view key) {
    for (const std::string& entry : list) {
        if (entry == key) {
            return true;
        }
    }
    return false;
}

// The short date format of the user's time locale (LC_ALL, LC_TIME, LANG),
// read without touching the process's own locale.
std::string LocaleShortDateFormat() {
    locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    // newlocale fails when the environment names a locale that is not installed; the C locale then
    // stands in.
    if (locale == static_cast<locale_t>(0)) {
        locale = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    }
    if (locale == static_cast<locale_t>(0)) {
        return "%m/%d/%y";
    }
    const char* format = ::nl_langinfo_l(D_FMT, locale);
    // The format belongs to the locale object, so it is copied before freelocale.
    std::string text = format != nullptr ? format : "";
    ::freelocale(locale);
    return text;
}

}  // namespace

// The store must not be null. The import runs before the identifier is looked up, so an identifier
// brought over from the older file counts as one the user already had.
PreferenceManager::PreferenceManager(std::shared_ptr<kit::UserDefaults> store) : store_(std::move(store)) {
    initialize(*store_);
    const std::string clientIdKey(kAnalyticsClientIdKey);
    // Remembered before a new identifier is written, because the choice of skin below depends on
    // whether there was one.
    const bool hadClientId = store_->objectForKey(clientIdKey).has_value();
    if (!hadClientId) {
        store_->setString(ToStdString(GuidMaker::newGuidString()), clientIdKey);
        store_->synchronize();
    }
    const std::string skinKey(kSkinKey);
    if (!store_->objectForKey(skinKey)) {
        // A store that already had an identifier belongs to a user of an
        // earlier version, who keeps the colours they know.
        store_->setString(hadClientId ? "OstrelBlue" : "Light", skinKey);
        store_->synchronize();
    }
}

void PreferenceManager::initialize(kit::UserDefaults& store) {
    importKeysFromPreviousAppId(store);
    store.registerDefaults(defaultPreferences());
}

// The older file is looked for in the folder of the current store's file; an empty result means
// there is no folder to look in.
std::string PreferenceManager::previousAppIdFilePath(const kit::UserDefaults& store) {
    const std::string_view folder = SplitFilePath(store.filePath()).folder;
    if (folder.empty()) {
        return {};
    }
    return JoinFilePath(folder, std::string(kPreviousAppId) + ".json");
}

// Returns true once the marker is set and false when the import has to be tried again. Members of
// the older file replace values the store holds under the same keys.
bool PreferenceManager::importKeysFromPreviousAppId(kit::UserDefaults& store) {
    const std::string markerKey(kPreferencesImportedKey);
    if (store.objectForKey(markerKey)) {
        return true;
    }
    const std::string oldPath = previousAppIdFilePath(store);
    if (!oldPath.empty()) {
        int error = 0;
        const std::optional<std::string> text = ReadFileContents(oldPath, &error);
        // ENOENT and ENOTDIR mean there is no older file, which counts as a finished import.
        // Another error, such as EACCES, leaves the marker unset.
        if (!text && error != ENOENT && error != ENOTDIR) {
            kit::Log("PreferenceManager: the older preferences could not be read; trying again at the next start");
            return false;
        }
        const std::optional<Json::Value> old = text ? JsonParse(*text) : std::nullopt;
        if (text && !(old && old->isObject())) {
            // Unreadable JSON never becomes readable: there is nothing to copy.
            kit::Log("PreferenceManager: the older preferences are no JSON object; nothing imported");
        } else if (old) {
            // Members are copied whether or not preferenceKeys lists them, so other stored values
            // come along too.
            for (const std::string& key : old->getMemberNames()) {
                const Json::Value& value = (*old)[key];
                if (!value.isNull()) {
                    store.setObject(value, key);
                }
            }
        }
    }
    // The marker is set only after the copied values were synchronized; set earlier, it could
    // outlive a failed write and the import would never be repeated.
    if (!store.synchronize()) {
        return false;
    }
    store.setBool(true, markerKey);
    return true;
}

Json::Value PreferenceManager::defaultPreferences() {
    Json::Value defaults(Json::objectValue);
    for (const std::string& key : preferenceKeys()) {
        if (std::optional<Json::Value> value = defaultValueForKey(key)) {
            defaults[key] = std::move(*value);
        }
    }
    return defaults;
}

// No value means the key has no default, as for "skin" and "analyticsUserId", or that the backup
// folder could not be had. Callers then leave the key out.
std::optional<Json::Value> PreferenceManager::defaultValueForKey(std::string_view key) {
    if (key == "dateOrder") {
        return Json::Value(defaultDateOrder());
    }
    if (key == "thousandsSeparator") {
        return Json::Value("Comma");
    }
    if (key == kAutoBackupEnabledKey || key == "autoCheckUpdates" || key == "autoDownloadUpdates") {
        return Json::Value(true);
    }
    if (key == kAutoBackupLocationKey) {
        const std::optional<std::string> folder = applicationSupportSubFolderWithName("Backup", true);
        return folder ? std::optional<Json::Value>(Json::Value(*folder)) : std::nullopt;
    }
    if (key == kGlobalFontSizeKey) {
        return Json::Value(13);
    }
    if (key == kInspectorBehaviorKey) {
        return Json::Value("Automatic");
    }
    return std::nullopt;
}

// A format of "%d.%m.%Y" becomes the pattern "d.M.y" and gives DayMonthYear; "%m/%d/%y" becomes
// "M/d/y" and gives MonthDayYear.
std::string PreferenceManager::defaultDateOrder() {
    return dateOrderForPattern(datePatternFromStrftime(LocaleShortDateFormat()));
}

// Only the order of day and month decides, so "y-M-d" gives MonthDayYear. A pattern lacking one of
// the three fields gives MonthDayYear too.
std::string PreferenceManager::dateOrderForPattern(std::string_view pattern) {
    const std::size_t year = pattern.find('y');
    const std::size_t month = pattern.find('M');
    const std::size_t day = pattern.find('d');
    const bool all = year != std::string_view::npos && month != std::string_view::npos && day != std::string_view::npos;
    return all && day < month ? "DayMonthYear" : "MonthDayYear";
}

// Reduces a strftime format to the letters d, M and y with the separators between them: "%d de %B
// de %Y" becomes "d  M  y", the literal words dropped.
std::string PreferenceManager::datePatternFromStrftime(std::string_view format) {
    std::string pattern;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            // Letters outside the conversions are literal words ("de"), not fields.
            const char c = format[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
                pattern += c;
            }
            continue;
        }
        ++i;
        // The alternative-era and alternative-digit modifiers change no order.
        if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) {
            ++i;
        }
        // A format that ends in "%" or "%E" has no conversion letter left to read.
        if (i >= format.size()) {
            break;
        }
        switch (format[i]) {
            case 'd':
            case 'e':
                pattern += 'd';
                break;
            case 'm':
            case 'b':
            case 'B':
            case 'h':
                pattern += 'M';
                break;
            case 'y':
            case 'Y':
            case 'C':
            case 'g':
            case 'G':
                pattern += 'y';
                break;
            case 'D':
                pattern += "M/d/y";
                break;
            case 'F':
                pattern += "y-M-d";
                break;
            default:
                break;
        }
    }
    return pattern;
}

// A new preference must be listed here to be read, defaulted or accepted from the page. A boolean
// or number also needs its entry in the list for that type, or copyKey hands it over as text.
const std::vector<std::string>& PreferenceManager::preferenceKeys() {
    static const std::vector<std::string> keys = {
        "dateOrder",        "thousandsSeparator",  "skin",           "autoBackupEnabled", "autoBackupLocation",
        "autoCheckUpdates", "autoDownloadUpdates", "globalFontSize", "inspectorBehavior", "analyticsUserId",
    };
    return keys;
}

const std::vector<std::string>& PreferenceManager::boolPreferenceKeys() {
    static const std::vector<std::string> keys = {"autoBackupEnabled", "autoCheckUpdates", "autoDownloadUpdates"};
    return keys;
}

const std::vector<std::string>& PreferenceManager::numberPreferenceKeys() {
    static const std::vector<std::string> keys = {"globalFontSize"};
    return keys;
}

const std::vector<std::string>& PreferenceManager::stringPreferenceKeys() {
    static const std::vector<std::string> keys = {"dateOrder", "thousandsSeparator", "inspectorBehavior",
                                                  "skin",      "analyticsUserId",    "autoBackupLocation"};
    return keys;
}

// The text is fetched first as the test for a value; without one the key stays out of the
// dictionary. The type then follows the key's list, not the way the value was stored.
void PreferenceManager::copyKey(const std::string& key, kit::UserDefaults& store, Json::Value& dictionary) {
    const std::optional<std::string> text = store.stringForKey(key);
    if (!text) {
        return;
    }
    if (Contains(boolPreferenceKeys(), key)) {
        dictionary[key] = store.boolForKey(key);
    } else if (Contains(numberPreferenceKeys(), key)) {
        if (std::optional<Json::Value> number = NumberValue(store.doubleForKey(key))) {
            dictionary[key] = std::move(*number);
        }
    } else {
        dictionary[key] = *text;
    }
}

void PreferenceManager::copyKeys(const std::vector<std::string>& keys, kit::UserDefaults& store,
                                 Json::Value& dictionary) {
    for (const std::string& key : keys) {
        copyKey(key, store, dictionary);
    }
}

void PreferenceManager::DEBUG_clearPreferences(kit::UserDefaults& store) {
    for (const std::string& key : preferenceKeys()) {
        store.removeObjectForKey(key);
    }
}

void PreferenceManager::DEBUG_clearAnalyticsCid(kit::UserDefaults& store) {
    store.removeObjectForKey(std::string(kAnalyticsClientIdKey));
}

Json::Value PreferenceManager::getPreferencesDictionary() const {
    Json::Value preferences(Json::objectValue);
    for (const std::string& key : preferenceKeys()) {
        copyKey(key, *store_, preferences);
        // Covers both a key with no stored value and a number that copyKey dropped as not finite.
        if (!preferences.isMember(key)) {
            if (std::optional<Json::Value> value = defaultValueForKey(key)) {
                preferences[key] = std::move(*value);
            }
        }
    }
    return preferences;
}

std::string PreferenceManager::getPreferencesAsEncodedJson() const {
    return Base64JsonPayload(getPreferencesDictionary());
}

// The message is taken as the full set of preferences: a key it leaves out is treated like null,
// and its stored value is removed.
void PreferenceManager::preferencesUpdated(const Json::Value& message) {
    const Json::Value current = getPreferencesDictionary();
    bool changed = false;
    for (const std::string& key : preferenceKeys()) {
        const Json::Value* sent = JsonFind(message, key);
        Json::Value value = sent != nullptr ? *sent : Json::Value();
        if (key == kAutoBackupLocationKey && !IsAbsolutePathValue(value)) {
            // A location that is not an absolute path becomes null, so the stored one is removed
            // and the default folder applies again.
            value = Json::Value();
        }
        const Json::Value* now = JsonFind(current, key);
        // The comparison includes defaults, so a value equal to the default in force is not
        // written to the store. A null never counts as equal and goes on to the removal.
        if (now != nullptr && !value.isNull() && SameValue(*now, value)) {
            continue;
        }
        changed = true;
        if (!value.isNull()) {
            store_->setObject(value, key);
        } else {
            store_->removeObjectForKey(key);
        }
    }
    // Posted once after the loop, so observers find all keys of the message already applied.
    if (changed) {
        kit::NotificationCenter::defaultCenter().post(std::string(kPreferenceUpdateRequiredNotification));
    }
}
