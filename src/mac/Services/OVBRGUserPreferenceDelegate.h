#pragma once
// The preference service over the user-defaults store that the preference
// manager uses as well. Keys and values go through the platform-text rule: a
// key that is not UTF-8 names nothing, and a value that is not UTF-8 stores
// nothing (the key is removed).
#include <memory>

#include "Platform/OVUserPreferenceDelegate.h"
#include "kit/UserDefaults.h"

class OVBRGUserPreferenceDelegate : public OVUserPreferenceDelegate {
public:
    // The standard store, looked up on every call.
    OVBRGUserPreferenceDelegate() = default;
    explicit OVBRGUserPreferenceDelegate(std::shared_ptr<kit::UserDefaults> store);

    bool HasValue(const std::string& key) override;
    void RemoveValue(const std::string& key) override;
    std::string GetString(const std::string& key) override;
    void SetString(const std::string& value, const std::string& key) override;

private:
    std::shared_ptr<kit::UserDefaults> store() const;

    std::shared_ptr<kit::UserDefaults> store_;
};
