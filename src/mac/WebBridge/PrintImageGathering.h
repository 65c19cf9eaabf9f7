#pragma once
// Collects the answers to one request for print images. Answers may come on
// any thread, in any order; when the last one is in, the table of images goes
// to the reply callback, once.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "WebBridge/ScriptMessageHandlerDelegate.h"

class PrintImageGathering {
public:
    // {url: {"data", "width", "height", "type"}} for every image that came.
    using Reply = std::function<void(Json::Value images)>;

    PrintImageGathering(std::size_t expected, Reply reply);

    // The answer for entry `index` (requested as `url`): its bytes, or none
    // when the fetch failed. A second answer for the same entry is ignored.
    void answer(std::size_t index, const std::string& url, const std::optional<ScriptMessageHandlerDelegate::Bytes>& bytes);

private:
    std::mutex mutex_;
    std::vector<bool> answered_;
    std::size_t outstanding_;
    Json::Value images_;
    Reply reply_;
};

// Whether `text` can be made into a URL: not empty, and only the characters
// a URL may hold, with every "%" starting an escape.
bool FormsUrl(const std::string& text);

// The extension of the URL's path, "" when it has none.
std::string UrlPathExtension(const std::string& url);
