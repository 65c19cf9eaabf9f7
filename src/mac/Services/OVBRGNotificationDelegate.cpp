/*
 * Passes posts on to the default notification center and drops those whose name is not UTF-8.
 */
#include "Services/OVBRGNotificationDelegate.h"

#include "Foundation/PlatformText.h"
#include "kit/NotificationCenter.h"

void OVBRGNotificationDelegate::PostNotification(const std::string& name) {
    if (PlatformString platformName = ToNSString(name)) kit::NotificationCenter::defaultCenter().post(*platformName);
}

void OVBRGNotificationDelegate::PostNotification(const std::string& name, const Json::Value& payload) {
    PlatformString platformName = ToNSString(name);
    if (!platformName) return;
    if (payload.isObject()) {
        kit::NotificationCenter::defaultCenter().post(*platformName, payload);
    } else {
        // A payload that is not an object, such as an array, is left out; observers still get the
        // name.
        kit::NotificationCenter::defaultCenter().post(*platformName);
    }
}
