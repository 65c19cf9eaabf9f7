#pragma once
// A document window's observer of the update services' notifications. They
// are posted on the update manager's threads while it holds its lock, so each
// handler runs later on the main queue instead: there it may ask anything of
// the update manager, InstallUpdate included. Handlers stop once the
// observer is gone, also for notifications already on their way.
#include <functional>
#include <memory>
#include <string>

#include "kit/MainQueueObserver.h"

class UpdateNotificationObserver {
public:
    struct Handlers {
        std::function<void()> showUpdateStatus;
        std::function<void()> showReleaseNotes;
        std::function<void()> javascriptUpdated;
        // The payload's "response" text.
        std::function<void(const std::string& response)> showWebsiteUpdates;
        // The payload's "errorMsg" text.
        std::function<void(const std::string& message)> showUpdateMessage;
    };

    explicit UpdateNotificationObserver(Handlers handlers);

private:
    std::shared_ptr<Handlers> handlers_;
    // Goes first: no handler runs once the observer is being destroyed.
    kit::MainQueueObserver observer_;
};
