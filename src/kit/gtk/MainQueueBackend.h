#pragma once
// The main queue on GLib's default main context: post is an idle source,
// postDelayed a timeout source. Tasks are freed by the source's destroy
// notifier, so a task that never runs is still freed.
#include <mutex>
#include <unordered_map>

#include "kit/MainQueue.h"

namespace kit::gtk {

class MainQueueBackend : public MainQueue {
public:
    void post(Task task) override;
    TimerId postDelayed(std::chrono::milliseconds delay, Task task) override;
    bool cancel(TimerId id) override;

private:
    struct Timer;
    static int RunTimer(void* data);
    static void FreeTimer(void* data);

    std::mutex mutex_;
    // Our ids, never reused (GLib's source ids are), to the timers not yet
    // run or cancelled.
    std::unordered_map<TimerId, Timer*> timers_;
    TimerId lastId_ = 0;
};

}  // namespace kit::gtk
