#pragma once
// The distributed notification center of a process without a session bus
// (and of the headless backend): the process is the whole session. A post is queued on the main queue and reaches the
// observers of its name when the queue runs, as a post from another program
// would. Tests read what was posted, in order, from posted().
#include <map>
#include <memory>
#include <vector>

#include "kit/DistributedNotificationCenter.h"

namespace kit {

class InProcessDistributedNotificationCenter
    : public DistributedNotificationCenter,
      public std::enable_shared_from_this<InProcessDistributedNotificationCenter> {
public:
    bool post(const std::string& name, const std::optional<std::string>& object) override;
    Token addObserver(const std::string& name, Observer observer) override;
    void removeObserver(Token token) override;

    const std::vector<DistributedNotification>& posted() const { return posted_; }
    void clearPosted() { posted_.clear(); }
    std::size_t observerCount() const { return observers_.size(); }

private:
    struct Entry {
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    void deliver(const DistributedNotification& notification);

    std::map<Token, Entry> observers_;
    std::vector<DistributedNotification> posted_;
    Token lastToken_ = 0;
};

}  // namespace kit
