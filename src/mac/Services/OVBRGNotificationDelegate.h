#pragma once
// The notification service over the process's notification center: posts
// reach the observers synchronously, on the posting thread.
#include "Platform/OVNotificationDelegate.h"

class OVBRGNotificationDelegate : public OVNotificationDelegate {
public:
    void PostNotification(const std::string& name) override;
    void PostNotification(const std::string& name, const Json::Value& payload) override;
};
