/*
 * Runs immediate tasks from a FIFO and delayed ones from a map sorted by due time, against a clock
 * that only advance() moves. One mutex guards all of it, and tasks run with it released, so they
 * can post, cancel or pump the queue themselves. timers_ and dueTimes_ describe the same timers
 * and must change together.
 */
#include "kit/headless/HeadlessMainQueue.h"

#include <algorithm>

namespace kit {

void HeadlessMainQueue::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    arrived_.notify_all();
}

MainQueue::TimerId HeadlessMainQueue::postDelayed(std::chrono::milliseconds delay, Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    const TimerId id = ++lastId_;
    // A negative delay counts as zero, yet the task still waits for advance(): at now_ 100, a
    // delay of -5 falls due at 100.
    const std::chrono::milliseconds due = now_ + std::max(delay, std::chrono::milliseconds(0));
    timers_.emplace(std::make_pair(due, id), std::move(task));
    dueTimes_.emplace(id, due);
    return id;
}

bool HeadlessMainQueue::cancel(TimerId id) {
    Task dropped;  // destroyed outside the lock: its captures may post
    std::lock_guard<std::mutex> lock(mutex_);
    const auto due = dueTimes_.find(id);
    if (due == dueTimes_.end()) {
        // Also the answer for a timer that has already run or is running, as advance() removes it
        // first.
        return false;
    }
    const auto timer = timers_.find(std::make_pair(due->second, id));
    dropped = std::move(timer->second);
    timers_.erase(timer);
    dueTimes_.erase(due);
    return true;
}

bool HeadlessMainQueue::runOne() {
    Task task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) {
            return false;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    if (task) {
        task();
    }
    return true;
}

std::size_t HeadlessMainQueue::runUntilIdle() {
    std::size_t ran = 0;
    while (runOne()) {
        ++ran;
    }
    return ran;
}

std::size_t HeadlessMainQueue::advance(std::chrono::milliseconds delta) {
    std::size_t ran = runUntilIdle();
    std::chrono::milliseconds target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target = now_ + std::max(delta, std::chrono::milliseconds(0));
    }
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // From 0 with timers at 10 and 30, advance(20) runs the first at 10 and stops at 20.
            // If that one posts another with delay 5, it is due at 15 and runs in the same call.
            if (timers_.empty() || timers_.begin()->first.first > target) {
                now_ = target;
                break;
            }
            const auto first = timers_.begin();
            now_ = first->first.first;
            dueTimes_.erase(first->first.second);
            task = std::move(first->second);
            timers_.erase(first);
        }
        if (task) {
            task();
        }
        ran += 1 + runUntilIdle();
    }
    return ran + runUntilIdle();
}

bool HeadlessMainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (done()) {
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked under the lock, so a post made since runUntilIdle() is not
        // missed. The fake clock stands still here, so delayed tasks stay put.
        if (!arrived_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
            lock.unlock();
            return done();
        }
    }
}

std::chrono::milliseconds HeadlessMainQueue::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

std::size_t HeadlessMainQueue::pendingTasks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

std::size_t HeadlessMainQueue::pendingTimers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
}

}  // namespace kit
