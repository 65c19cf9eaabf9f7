#pragma once
// Named notifications between programs of one desktop session, the way
// Scrivener and this program coordinate: a post carries a name and, when it
// has one, an object text; it reaches every observer of the name, in this
// program and in others, from any sender. Delivery is asynchronous: an
// observer runs on the main thread, never inside post().
//
// Use it on the main thread. After removeObserver() returns, the observer is
// not called again, also not for a post already on its way.
//
// The GTK backend (GDBusDistributedNotificationCenter) sends session-bus
// signals; where no session bus runs it installs
// InProcessDistributedNotificationCenter, which delivers within the process
// through the main queue, as the headless backend does.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kit {

struct DistributedNotification {
    std::string name;
    std::optional<std::string> object;  // none differs from ""
};

class DistributedNotificationCenter {
public:
    using Observer = std::function<void(const DistributedNotification& notification)>;
    // Names one observer; 0 names none.
    using Token = std::uint64_t;

    virtual ~DistributedNotificationCenter() = default;

    // False when the notification could not be sent (no session bus, or a
    // text the bus cannot carry).
    virtual bool post(const std::string& name, const std::optional<std::string>& object) = 0;
    // Observes the name, whatever the object and the sender.
    virtual Token addObserver(const std::string& name, Observer observer) = 0;
    virtual void removeObserver(Token token) = 0;

    static std::shared_ptr<DistributedNotificationCenter> shared();
    static std::shared_ptr<DistributedNotificationCenter> install(
        std::shared_ptr<DistributedNotificationCenter> center);
};

}  // namespace kit
