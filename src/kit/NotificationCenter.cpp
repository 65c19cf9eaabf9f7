#include "kit/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace kit {

struct NotificationCenter::Entry {
    Token token;
    std::string name;
    Observer observer;
    std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;  // never freed: posts may come at exit
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->observer = std::move(observer);
    std::lock_guard<std::mutex> lock(mutex_);
    entry->token = ++lastToken_;
    entries_.push_back(entry);
    return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
    std::shared_ptr<Entry> removed;  // released outside the lock: its captures may post
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [token](const std::shared_ptr<Entry>& entry) { return entry->token == token; });
    if (found != entries_.end()) {
        removed = *found;
        removed->active = false;
        entries_.erase(found);
    }
}

void NotificationCenter::post(const std::string& name) { post(Notification{name, std::nullopt}); }

void NotificationCenter::post(const std::string& name, const Json::Value& userInfo) {
    post(Notification{name, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    // Observers run without the lock, so that they may post, add and remove.
    std::vector<std::shared_ptr<Entry>> receivers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry->name == notification.name) {
                receivers.push_back(entry);
            }
        }
    }
    for (const auto& entry : receivers) {
        // One removed by an earlier observer of this post is skipped.
        if (entry->active) {
            entry->observer(notification);
        }
    }
}

}  // namespace kit
