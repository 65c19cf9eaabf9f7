#pragma once
// For tests of the GTK backend: a main queue served by GLib's main context,
// and a way to run that context until something has happened. (The
// program's own GLib main queue belongs to the desktop backend.)
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include <glib.h>

#include "kit/MainQueue.h"

namespace ostrel::test {

class GLibTestMainQueue : public kit::MainQueue {
public:
    void post(Task task) override {
        g_idle_add_full(G_PRIORITY_DEFAULT, &RunOnce, new Task(std::move(task)), &Drop);
    }

    TimerId postDelayed(std::chrono::milliseconds delay, Task task) override {
        auto* timer = new Timer{this, 0, std::move(task)};
        const guint id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &RunTimer, timer,
                                            &DropTimer);
        std::lock_guard<std::mutex> lock(mutex_);
        timer->id = id;
        live_.insert(id);
        return id;
    }

    bool cancel(TimerId id) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (live_.erase(static_cast<guint>(id)) == 0) {
                return false;
            }
        }
        g_source_remove(static_cast<guint>(id));
        return true;
    }

private:
    struct Timer {
        GLibTestMainQueue* queue;
        guint id;
        Task task;
    };
    static gboolean RunOnce(gpointer data) {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
    }
    static void Drop(gpointer data) { delete static_cast<Task*>(data); }
    static gboolean RunTimer(gpointer data) {
        auto* timer = static_cast<Timer*>(data);
        {
            std::lock_guard<std::mutex> lock(timer->queue->mutex_);
            timer->queue->live_.erase(timer->id);
        }
        timer->task();
        return G_SOURCE_REMOVE;
    }
    static void DropTimer(gpointer data) { delete static_cast<Timer*>(data); }

    std::mutex mutex_;
    std::set<guint> live_;
};

// Runs the default main context until done() holds or timeout passes; answers done().
inline bool RunMainContextUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    bool late = false;
    const guint deadline = g_timeout_add_full(
        G_PRIORITY_HIGH, static_cast<guint>(timeout.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    while (!done() && !late) {
        g_main_context_iteration(nullptr, TRUE);
    }
    if (!late) {
        g_source_remove(deadline);
    }
    return done();
}

// Installs a GLib main queue for one test and puts the earlier one back.
class ScopedGLibMainQueue {
public:
    ScopedGLibMainQueue() : previous_(kit::MainQueue::install(std::make_shared<GLibTestMainQueue>())) {}
    ~ScopedGLibMainQueue() { kit::MainQueue::install(previous_); }

private:
    std::shared_ptr<kit::MainQueue> previous_;
};

}  // namespace ostrel::test
