#include "kit/gtk/MainQueueBackend.h"

#include <glib.h>

namespace kit::gtk {

namespace {

gboolean RunTask(gpointer data) {
    auto* task = static_cast<MainQueue::Task*>(data);
    if (*task) (*task)();
    return G_SOURCE_REMOVE;
}

void FreeTask(gpointer data) { delete static_cast<MainQueue::Task*>(data); }

}  // namespace

struct MainQueueBackend::Timer {
    MainQueueBackend* queue;
    TimerId id;
    Task task;
    unsigned source = 0;
    bool cancelled = false;
};

void MainQueueBackend::post(Task task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, RunTask, new Task(std::move(task)), FreeTask);
}

MainQueue::TimerId MainQueueBackend::postDelayed(std::chrono::milliseconds delay, Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    const TimerId id = ++lastId_;
    const auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
    // The queue lives for the whole process (it is never uninstalled while
    // timers run), so the raw pointer in the timer stays good.
    auto* timer = new Timer{this, id, std::move(task)};
    timer->source = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, RunTimer, timer, FreeTimer);
    timers_[id] = timer;
    return id;
}

bool MainQueueBackend::cancel(TimerId id) {
    // Under the lock the timer has not begun to run (RunTimer takes the lock
    // first), so its source still exists; one waiting for the lock skips it.
    // The task is let go only after the lock, as what it holds may post or
    // cancel timers as it goes.
    Task dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = timers_.find(id);
    if (found == timers_.end()) return false;
    Timer* timer = found->second;
    timers_.erase(found);
    timer->cancelled = true;
    dropped = std::move(timer->task);
    g_source_remove(timer->source);
    return true;
}

int MainQueueBackend::RunTimer(void* data) {
    auto* timer = static_cast<Timer*>(data);
    {
        std::lock_guard<std::mutex> lock(timer->queue->mutex_);
        if (timer->cancelled) return G_SOURCE_REMOVE;
        timer->queue->timers_.erase(timer->id);
    }
    if (timer->task) timer->task();
    return G_SOURCE_REMOVE;
}

void MainQueueBackend::FreeTimer(void* data) { delete static_cast<Timer*>(data); }

}  // namespace kit::gtk
