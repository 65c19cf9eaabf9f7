#pragma once
// The core's settings: text values under text keys in the user's preference
// store. Booleans are kept as "true" or "false", integers as decimal text.
// One instance lives for the whole process behind gUserPreferenceDelegate.
// The setters take the value first, then the key.
#include <cstdint>
#include <string>

class OVUserPreferenceDelegate {
public:
    virtual ~OVUserPreferenceDelegate();

    virtual bool HasValue(const std::string& key) = 0;
    virtual void RemoveValue(const std::string& key) = 0;
    // "" when nothing is stored or the stored value has no text form.
    virtual std::string GetString(const std::string& key) = 0;
    virtual void SetString(const std::string& value, const std::string& key) = 0;

    // "true" and "false" as they are; any other text by the int it begins
    // with (white space and a sign allowed), true when above 0.
    bool GetBool(const std::string& key);
    // The 64-bit integer the text begins with; 0 when there is none.
    std::int64_t GetInt64(const std::string& key);
    void SetBool(bool value, const std::string& key);
    void SetInt64(std::int64_t value, const std::string& key);
};

// Set before main by the platform layer; never reset.
extern OVUserPreferenceDelegate* gUserPreferenceDelegate;
