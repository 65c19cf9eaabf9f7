#pragma once
// Collects the lines of the program's one log channel (the core's and the
// kit's alike) while it lives, then gives the channel back to the sink it
// found. Lines may arrive from any thread.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Util/Log.h"

namespace ostrel::test {

class CapturedLog {
public:
    CapturedLog()
        : previous_(SetCoreLogSink([this](const std::string& line) {
              std::lock_guard<std::mutex> lock(mutex_);
              lines_.push_back(line);
          })) {}
    ~CapturedLog() { SetCoreLogSink(std::move(previous_)); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Every line followed by a line feed, as standard error shows them.
    std::string text() const {
        std::string all;
        for (const std::string& line : lines()) {
            all += line;
            all += '\n';
        }
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    CoreLogSink previous_;
};

}  // namespace ostrel::test
