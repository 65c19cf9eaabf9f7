#pragma once
// The distributed notification center of the GTK backend: each post is a
// signal on the session bus, Notification(name s, hasObject b, object s) on
// the interface and object path below, sent to no one in particular, so that
// every program on the bus (this one too) that observes the name receives
// it. The flag keeps "no object" apart from "". Observers run on the main
// context of the thread that added them: add them on the main thread.
#include <map>
#include <memory>
#include <string>

#include "kit/DistributedNotificationCenter.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kit {

class GDBusDistributedNotificationCenter : public DistributedNotificationCenter {
public:
    static constexpr char kInterface[] = "com.tindlewick.OstrelSendral.DistributedNotification";
    static constexpr char kObjectPath[] = "/com/tindlewick/OstrelSendral/DistributedNotification";
    static constexpr char kSignal[] = "Notification";

    // A center on a connection of its own to the session bus; none (with a
    // log line) when there is no session bus.
    static std::shared_ptr<GDBusDistributedNotificationCenter> connectToSessionBus();
    // Holds its own reference to the connection.
    explicit GDBusDistributedNotificationCenter(GDBusConnection* connection);
    ~GDBusDistributedNotificationCenter() override;
    GDBusDistributedNotificationCenter(const GDBusDistributedNotificationCenter&) = delete;
    GDBusDistributedNotificationCenter& operator=(const GDBusDistributedNotificationCenter&) = delete;

    bool post(const std::string& name, const std::optional<std::string>& object) override;
    Token addObserver(const std::string& name, Observer observer) override;
    void removeObserver(Token token) override;

private:
    struct Entry;

    GDBusConnection* connection_;
    std::map<Token, std::shared_ptr<Entry>> entries_;
    Token lastToken_ = 0;
};

}  // namespace kit
