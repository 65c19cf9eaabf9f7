#pragma once
// The user's application-wide preferences: ten keys in the user-defaults
// store with their defaults, the anonymous analytics client identifier, the
// first choice of skin, the JSON the page receives and the merge of what the
// page sends back. The instance keeps nothing of its own: every read goes to
// the store. Main thread only.
//
// The older major version kept its preferences under another application
// identifier; on Linux that store is a JSON file of the same form beside the
// current one, named for that identifier (previousAppIdFilePath). Its keys are
// copied once, the first time a manager is made over a store.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "WebBridge/PreferenceKeys.h"
#include "kit/UserDefaults.h"

inline constexpr std::string_view kPreviousAppId = "com.tindlewick.Ostrel-Sendral-3";

class PreferenceManager {
public:
    // Runs the class set-up over the store (the one-time import, the
    // registered defaults), then makes the analytics client identifier and
    // the first skin when the store has none.
    explicit PreferenceManager(std::shared_ptr<kit::UserDefaults> store = kit::UserDefaults::standard());

    const std::shared_ptr<kit::UserDefaults>& store() const { return store_; }

    // The import, then the defaults registered with the store.
    static void initialize(kit::UserDefaults& store);
    // Copies every key of the older store into this one, unless that has been
    // done; answers whether it is done now. The marker is set only once the
    // store has been written, so a failed write tries again at the next start.
    static bool importKeysFromPreviousAppId(kit::UserDefaults& store);
    // The older store beside the store's file; "" for a store without a file.
    static std::string previousAppIdFilePath(const kit::UserDefaults& store);

    // Every key that has a default, with it. Computing the default backup
    // folder creates it.
    static Json::Value defaultPreferences();
    static std::optional<Json::Value> defaultValueForKey(std::string_view key);
    // "DayMonthYear" when the locale's short date puts the day before the
    // month, else "MonthDayYear".
    static std::string defaultDateOrder();
    // The same decision for a date pattern in the letters y, M and d
    // ("dd/MM/y").
    static std::string dateOrderForPattern(std::string_view pattern);
    // A strftime date format ("%d.%m.%Y") in those letters ("d.M.y").
    static std::string datePatternFromStrftime(std::string_view format);

    static const std::vector<std::string>& preferenceKeys();
    static const std::vector<std::string>& boolPreferenceKeys();
    static const std::vector<std::string>& numberPreferenceKeys();
    static const std::vector<std::string>& stringPreferenceKeys();

    // Puts the key's typed value from the store into dictionary; a value that
    // reads as no text (none, a list, an object) leaves it unchanged.
    static void copyKey(const std::string& key, kit::UserDefaults& store, Json::Value& dictionary);
    static void copyKeys(const std::vector<std::string>& keys, kit::UserDefaults& store, Json::Value& dictionary);
    static void DEBUG_clearPreferences(kit::UserDefaults& store);
    static void DEBUG_clearAnalyticsCid(kit::UserDefaults& store);

    // Every key's current value, its default where the store has none.
    Json::Value getPreferencesDictionary() const;
    // Base64 of the preferences as compact JSON: the page's preference data.
    std::string getPreferencesAsEncodedJson() const;
    // Merges the preferences of the page's message: a key whose value differs
    // (numbers by value, booleans with booleans) is stored as it came, or
    // removed when the message has none for it; a backup location that is no
    // absolute path counts as none. Posts the update notification once when
    // anything changed.
    void preferencesUpdated(const Json::Value& message);

private:
    std::shared_ptr<kit::UserDefaults> store_;
};
