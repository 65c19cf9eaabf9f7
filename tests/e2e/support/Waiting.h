#pragma once
// Waiting on events, never on fixed sleeps: the main loop runs (dispatching
// whatever arrives) until the condition holds or the time is up. Conditions
// that other threads or processes make true are looked at again at least
// every 20 ms.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kit/Log.h"

namespace e2e {

// Generous: a loaded machine starts WebKit slowly, and a passing test never waits it out.
inline constexpr std::chrono::milliseconds kPatience{60000};

bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);
// Looks at a condition that another process makes true every 10 ms until it
// holds or the time is up, without running the main loop.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);

// How many of the lines hold part.
std::size_t CountLinesHolding(const std::vector<std::string>& lines, const std::string& part);

// Every line the program logs in this process, from any thread.
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& part) const;
    std::size_t count(const std::string& part) const;
    // Runs the main loop until a line holding part has been logged.
    bool waitFor(const std::string& part, std::chrono::milliseconds timeout = kPatience);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    kit::LogSink previous_;
};

}  // namespace e2e
