#pragma once
// Work handed to the main thread: right away (post) or after a delay
// (postDelayed, a one-shot timer). Workers hand their results back through
// it; every method may be called from any thread, and tasks run on the main
// thread in the order they were queued.
//
// The GTK backend serves it with g_idle_add / g_timeout_add on the main
// context; the headless backend (HeadlessMainQueue) is pumped by tests, with
// a fake clock for delayed work.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace kit {

class MainQueue {
public:
    using Task = std::function<void()>;
    // Names one delayed task; 0 names none.
    using TimerId = std::uint64_t;

    virtual ~MainQueue() = default;

    virtual void post(Task task) = 0;
    virtual TimerId postDelayed(std::chrono::milliseconds delay, Task task) = 0;
    // Drops a delayed task that has not started; true when it was dropped.
    virtual bool cancel(TimerId id) = 0;

    // The process's main queue: the one installed last.
    static std::shared_ptr<MainQueue> shared();
    // Makes queue the process's main queue (the GTK backend at start-up, the
    // headless backend or a test's own in tests) and answers the one it replaces.
    static std::shared_ptr<MainQueue> install(std::shared_ptr<MainQueue> queue);
};

}  // namespace kit
