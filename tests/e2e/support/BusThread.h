#pragma once
// A peer of the program on a session bus of the test's own, run on a thread
// of its own: its connection to the bus, and a main context that dispatches
// what arrives for it while the test's thread waits for whatever it likes.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace e2e {

class BusThread {
public:
    // Connects to the bus at address on the thread, then runs setUp there
    // before anything is dispatched; returns once it has run.
    BusThread(const std::string& address, const std::function<void(GDBusConnection*)>& setUp);
    // Stops the thread; tearDown runs on it first.
    ~BusThread();
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    // None when the bus could not be reached.
    GDBusConnection* connection() const { return connection_; }
    void setTearDown(std::function<void(GDBusConnection*)> tearDown) { tearDown_ = std::move(tearDown); }

private:
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::function<void(GDBusConnection*)> tearDown_;
    std::mutex mutex_;
    std::condition_variable started_;
    bool running_ = false;
};

// Owns name on the connection (not queued); whether it is its primary owner.
bool OwnBusName(GDBusConnection* connection, const std::string& name);

}  // namespace e2e
