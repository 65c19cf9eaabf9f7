#pragma once
// Observes notifications of a center and handles each later on the main
// queue, for an owner held weakly. Notifications may be posted on any
// thread; what touches windows and other main-thread state runs there. A
// handler runs only while its owner lives and this object still holds its
// registrations: they go with it (or with removeAll), and notifications
// already on their way to the main queue are dropped then too.
//
// A notice that must be handled at once (the application's termination)
// is observed on the center directly. Add and remove on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/NotificationCenter.h"

namespace kit {

class MainQueueObserver {
public:
    explicit MainQueueObserver(NotificationCenter& center = NotificationCenter::defaultCenter());
    ~MainQueueObserver();
    MainQueueObserver(const MainQueueObserver&) = delete;
    MainQueueObserver& operator=(const MainQueueObserver&) = delete;

    template <class Owner>
    void observe(const std::string& name, std::weak_ptr<Owner> owner,
                 std::type_identity_t<std::function<void(Owner&, const Notification&)>> handle) {
        add(name, [owner = std::move(owner), handle = std::move(handle)](const Notification& notification) {
            if (const std::shared_ptr<Owner> alive = owner.lock()) handle(*alive, notification);
        });
    }

    void removeAll();

private:
    void add(const std::string& name, std::function<void(const Notification&)> onMain);

    NotificationCenter& center_;
    std::vector<NotificationCenter::Token> tokens_;
    // Queued handlers hold it weakly: gone, they do nothing.
    std::shared_ptr<const bool> registered_;
};

}  // namespace kit
