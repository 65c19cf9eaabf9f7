#pragma once
// Named notifications within the process. A post reaches every observer of
// its name synchronously, on the posting thread, in the order the observers
// were added; an observer that touches windows observes through
// MainQueueObserver, which moves the work to the main queue. Any thread may
// add, remove and post.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

namespace kit {

struct Notification {
    std::string name;
    // The notification's user information, a JSON object, when it has one.
    std::optional<Json::Value> userInfo;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    // Names one observer; 0 names none.
    using Token = std::uint64_t;

    // The process's center, which the platform services and windows share.
    static NotificationCenter& defaultCenter();

    Token addObserver(const std::string& name, Observer observer);
    // After this the observer is not called again, except by a post that
    // another thread had already begun calling it from.
    void removeObserver(Token token);

    void post(const std::string& name);
    void post(const std::string& name, const Json::Value& userInfo);
    void post(const Notification& notification);

private:
    struct Entry;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    Token lastToken_ = 0;
};

}  // namespace kit
