/*
 * Reads and writes string preferences in a kit::UserDefaults store. Each call first turns its key
 * into platform text, and a key that fails this reads as absent or empty and changes nothing.
 */
#include "Services/OVBRGUserPreferenceDelegate.h"

#include "Foundation/PlatformText.h"

OVBRGUserPreferenceDelegate::OVBRGUserPreferenceDelegate(std::shared_ptr<kit::UserDefaults> store)
    : store_(std::move(store)) {}

std::shared_ptr<kit::UserDefaults> OVBRGUserPreferenceDelegate::store() const {
    // A store given to the constructor wins; the standard one is never kept in store_.
    return store_ ? store_ : kit::UserDefaults::standard();
}

bool OVBRGUserPreferenceDelegate::HasValue(const std::string& key) {
    PlatformString platformKey = ToNSString(key);
    return platformKey && store()->objectForKey(*platformKey).has_value();
}

void OVBRGUserPreferenceDelegate::RemoveValue(const std::string& key) {
    if (PlatformString platformKey = ToNSString(key)) store()->removeObjectForKey(*platformKey);
}

std::string OVBRGUserPreferenceDelegate::GetString(const std::string& key) {
    PlatformString platformKey = ToNSString(key);
    if (!platformKey) return {};
    std::shared_ptr<kit::UserDefaults> defaults = store();
    defaults->synchronize();
    // A missing string reads as empty, just like a stored empty one; HasValue is what tells them
    // apart.
    return defaults->stringForKey(*platformKey).value_or(std::string());
}

void OVBRGUserPreferenceDelegate::SetString(const std::string& value, const std::string& key) {
    PlatformString platformKey = ToNSString(key);
    if (!platformKey) return;
    if (PlatformString platformValue = ToNSString(value)) {
        store()->setString(*platformValue, *platformKey);
    } else {
        store()->removeObjectForKey(*platformKey);
    }
}
