#pragma once
// The core tells the platform layer about events by named notifications,
// delivered in the process. One instance lives for the whole process behind
// gNotificationDelegate.
#include <string>

#include <json/json.h>

class OVNotificationDelegate {
public:
    virtual ~OVNotificationDelegate();

    virtual void PostNotification(const std::string& name) = 0;
    // The members of an object payload become the notification's user
    // information; any other payload is posted without.
    virtual void PostNotification(const std::string& name, const Json::Value& payload) = 0;
};

// Set before main by the platform layer; never reset.
extern OVNotificationDelegate* gNotificationDelegate;
