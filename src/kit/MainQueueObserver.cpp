/*
 * Handles each notification in two steps: the center's observer runs on the posting thread and
 * only queues a copy, then the handler runs from the main queue.
 */
#include "kit/MainQueueObserver.h"

#include <utility>

#include "kit/MainQueue.h"

namespace kit {

MainQueueObserver::MainQueueObserver(NotificationCenter& center)
    : center_(center), registered_(std::make_shared<const bool>(true)) {}

MainQueueObserver::~MainQueueObserver() { removeAll(); }

void MainQueueObserver::add(const std::string& name, std::function<void(const Notification&)> onMain) {
    tokens_.push_back(center_.addObserver(
        name, [registered = std::weak_ptr<const bool>(registered_),
               onMain = std::make_shared<const std::function<void(const Notification&)>>(std::move(onMain))](
                  const Notification& notification) {
            MainQueue::shared()->post([registered, onMain, notification] {
                // Checked when the task runs, not when it is queued, so a removal in between still
                // counts.
                if (registered.lock()) (*onMain)(notification);
            });
        }));
}

void MainQueueObserver::removeAll() {
    for (const NotificationCenter::Token token : tokens_) center_.removeObserver(token);
    tokens_.clear();
    // Replacing the flag expires the weak references of tasks already queued, while the new one
    // serves handlers added afterwards.
    registered_ = std::make_shared<const bool>(true);
}

}  // namespace kit
