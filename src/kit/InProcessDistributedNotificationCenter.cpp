/*
 * Records each post at once and delivers it later through the main queue. Observers are therefore
 * looked up at delivery, not at posting: one added in between still receives the notification.
 */
#include "kit/InProcessDistributedNotificationCenter.h"

#include "kit/MainQueue.h"

namespace kit {

bool InProcessDistributedNotificationCenter::post(const std::string& name, const std::optional<std::string>& object) {
    DistributedNotification notification{name, object};
    posted_.push_back(notification);
    // Held weakly, so a queued post doesn't keep the center alive; if it is gone by then, the post
    // is dropped.
    MainQueue::shared()->post([weak = weak_from_this(), notification] {
        if (const auto center = weak.lock()) {
            center->deliver(notification);
        }
    });
    return true;
}

DistributedNotificationCenter::Token InProcessDistributedNotificationCenter::addObserver(const std::string& name,
                                                                                        Observer observer) {
    // Tokens start at 1 and only grow, so the map's key order is the order of adding.
    const Token token = ++lastToken_;
    observers_.emplace(token, Entry{name, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void InProcessDistributedNotificationCenter::removeObserver(Token token) { observers_.erase(token); }

void InProcessDistributedNotificationCenter::deliver(const DistributedNotification& notification) {
    // The observers of the moment, in the order they were added; one removed
    // by an earlier observer of this post is skipped.
    std::vector<Token> receivers;
    for (const auto& [token, entry] : observers_) {
        if (entry.name == notification.name) {
            receivers.push_back(token);
        }
    }
    // Walks the collected tokens rather than the map, since observers may add or remove entries
    // while they run.
    for (const Token token : receivers) {
        const auto found = observers_.find(token);
        if (found != observers_.end()) {
            // This reference keeps the function alive if the observer removes itself during the
            // call.
            const std::shared_ptr<Observer> observer = found->second.observer;
            (*observer)(notification);
        }
    }
}

}  // namespace kit
