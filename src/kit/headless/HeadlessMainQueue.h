#pragma once
// The main queue of the headless backend. Nothing runs by itself: the test's
// thread is the main thread and pumps the queue, and delayed work falls due
// only when the test moves the fake clock on.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "kit/MainQueue.h"

namespace kit {

class HeadlessMainQueue : public MainQueue {
public:
    void post(Task task) override;
    TimerId postDelayed(std::chrono::milliseconds delay, Task task) override;
    bool cancel(TimerId id) override;

    // Runs the queued tasks, and the tasks they queue, until none is left;
    // answers how many ran. Delayed tasks wait for advance().
    std::size_t runUntilIdle();
    // Moves the fake clock on by delta. Each delayed task that falls due runs
    // at its time (in order of time, then of posting), followed by the tasks
    // it queued. Answers how many tasks ran.
    std::size_t advance(std::chrono::milliseconds delta);
    // Runs tasks as other threads queue them until done() holds, waiting at
    // most timeout of real time; answers done().
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Time on the fake clock since the queue was made.
    std::chrono::milliseconds now() const;
    std::size_t pendingTasks() const;
    std::size_t pendingTimers() const;

private:
    bool runOne();

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Task> tasks_;
    // Ordered by due time, then by id, which grows with every post.
    std::map<std::pair<std::chrono::milliseconds, TimerId>, Task> timers_;
    std::unordered_map<TimerId, std::chrono::milliseconds> dueTimes_;
    std::chrono::milliseconds now_{0};
    TimerId lastId_ = 0;
};

}  // namespace kit
