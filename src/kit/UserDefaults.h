#pragma once
// The user's preference store: typed values under text keys, over registered
// defaults that are never written out. Kept in memory and written through to
// one JSON file (mode 0600, replaced atomically) at every change. One process
// owns the file. Safe to call from any thread.
//
// The readers follow the platform store the program was made for: a value of
// another type is converted where that store converts it, else reads as
// missing. A damaged file is set aside (".damaged") and the store starts
// empty.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

namespace kit {

class UserDefaults {
public:
    // A store kept in the file at filePath; "" keeps it in memory only.
    explicit UserDefaults(std::string filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // "$XDG_CONFIG_HOME/ostrel-sendral/preferences.json", the variable read
    // now (~/.config when it is unset); "" when there is no home folder.
    static std::string standardFilePath();
    // The store of standardFilePath() as it is now: one shared store per path.
    static std::shared_ptr<UserDefaults> standard();

    const std::string& filePath() const { return filePath_; }

    // The stored value, else the registered default, else nothing.
    std::optional<Json::Value> objectForKey(const std::string& key);
    // A text as it is; a number as its decimal text; a boolean as "1" or "0".
    std::optional<std::string> stringForKey(const std::string& key);
    // A boolean; a number that is not 0; the text "YES" or "1".
    bool boolForKey(const std::string& key);
    // A number (a real cut toward zero, held within range); a boolean as 1 or
    // 0; the decimal number a text begins with. 0 otherwise.
    std::int64_t integerForKey(const std::string& key);
    // A number; a boolean as 1 or 0; the number a text begins with. 0 otherwise.
    double doubleForKey(const std::string& key);
    // A list whose every element is a text.
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key);

    // The setters store the value (a JSON null removes the key) and write the
    // file; false when the file could not be written. The value stays set in
    // memory either way, and synchronize() tries the write again. While an
    // existing file cannot be read, the readers see the defaults only and the
    // setters change nothing and answer false.
    bool setObject(const Json::Value& value, const std::string& key);
    bool setString(const std::string& value, const std::string& key);
    bool setBool(bool value, const std::string& key);
    bool setInteger(std::int64_t value, const std::string& key);
    bool setDouble(double value, const std::string& key);
    bool setStringArray(const std::vector<std::string>& value, const std::string& key);
    bool removeObjectForKey(const std::string& key);

    // Merges the members of an object into the registered defaults.
    void registerDefaults(const Json::Value& defaults);

    // Writes what a failed write left unsaved; true when the file holds the store.
    bool synchronize();

private:
    const Json::Value* findLocked(const std::string& key);
    void loadLocked();
    bool saveLocked();
    bool changeLocked(const std::string& key, const Json::Value* value);

    const std::string filePath_;
    std::mutex mutex_;
    bool loaded_ = false;
    bool dirty_ = false;
    Json::Value stored_{Json::objectValue};
    Json::Value defaults_{Json::objectValue};
};

}  // namespace kit
