#pragma once
// One request's transfers as a unit that can be cancelled from any thread.
// The thread that runs the transfers installs a wake-up, so that a cancel
// stops its wait at once instead of at the next timeout.
#include <atomic>
#include <functional>
#include <mutex>

class OVBRGUrlSession {
public:
    // Marks the session cancelled and wakes its transfers; later calls do nothing more.
    void invalidateAndCancel();
    bool isCancelled() const { return cancelled_.load(); }

    // Called by the transfer thread; an empty function removes the wake-up
    // before the thing it wakes goes away.
    void setWakeUp(std::function<void()> wakeUp);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::function<void()> wakeUp_;
};
