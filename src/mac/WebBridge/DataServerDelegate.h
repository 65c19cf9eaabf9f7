#pragma once
// What the local data server hands its posted messages to: the same
// dispatcher that script messages reach.
#include <json/value.h>

class DataServerDelegate {
public:
    virtual ~DataServerDelegate() = default;
    // One incoming message as parsed from the page's JSON; main thread only.
    virtual void handleMessageFromJavascriptApp(const Json::Value& message) = 0;
};
