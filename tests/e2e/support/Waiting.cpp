/*
 * Two ways to wait for a condition under a deadline, and a recorder whose log lines tests can wait
 * on. While a LogRecorder lives, its sink stands in for the one set before; lines arrive there
 * under a mutex, and waitFor looks through them again after each turn of the main loop.
 */
#include "e2e/support/Waiting.h"

#include <cstdio>
#include <thread>

#include <glib.h>

namespace e2e {

bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Wakes the loop so that conditions set elsewhere are seen.
    const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        // Blocks until some source is ready; without the tick a quiet loop could sleep past the
        // deadline.
        g_main_context_iteration(nullptr, TRUE);
        held = done();
    }
    g_source_remove(tick);
    return held;
}

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looked at before the clock, so even a zero timeout gets one look.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::size_t CountLinesHolding(const std::vector<std::string>& lines, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

LogRecorder::LogRecorder() {
    previous_ = kit::SetLogSink([this](const std::string& line) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        }
        // Still shown, so a failing run can be read.
        std::fprintf(stderr, "%s\n", line.c_str());
    });
}

LogRecorder::~LogRecorder() { kit::SetLogSink(previous_); }

std::vector<std::string> LogRecorder::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// Takes no lock here: count() does, and mutex_ is not recursive.
bool LogRecorder::contains(const std::string& part) const { return count(part) > 0; }

std::size_t LogRecorder::count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLinesHolding(lines_, part);
}

// A line recorded before the call counts too, so this may return at once.
bool LogRecorder::waitFor(const std::string& part, std::chrono::milliseconds timeout) {
    return RunMainLoopUntil([&] { return contains(part); }, timeout);
}

}  // namespace e2e
