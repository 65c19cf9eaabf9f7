#pragma once
// The real program as a child process on a test desktop: its output lines
// are collected as they come, and the test waits for lines, for its end, or
// for files it writes.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/TestDesktop.h"
#include "e2e/support/Waiting.h"

namespace e2e {

class ProgramProcess {
public:
    // Starts the program (or another command) with the arguments, on the
    // desktop, with extra variables.
    ProgramProcess(const TestDesktop& desktop, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& extra = {});
    // Another command than the program: words[0] is its path.
    struct Command {};
    ProgramProcess(Command, const TestDesktop& desktop, const std::vector<std::string>& words,
                   const std::map<std::string, std::string>& extra = {});
    // Ends a program still running (SIGTERM, then SIGKILL).
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::vector<std::string> lines() const;
    bool waitForLine(const std::string& part, std::chrono::milliseconds timeout = kPatience);
    std::size_t count(const std::string& part) const;

    struct Exit {
        bool exited = false;  // with a status, else by a signal
        int code = 0;         // the status or the signal
    };
    // The end of the program; none when it still runs after timeout.
    std::optional<Exit> waitForExit(std::chrono::milliseconds timeout = kPatience);
    void signal(int number) const;

private:
    void start(const TestDesktop& desktop, const std::vector<std::string>& words,
               const std::map<std::string, std::string>& extra);
    void readOutput(int fd);

    pid_t pid_ = -1;
    std::optional<Exit> exit_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Waits until the file exists (or, with gone, until it does not).
bool WaitForFile(const std::string& path, bool gone = false, std::chrono::milliseconds timeout = kPatience);
// Waits until some file in folder has a name beginning with prefix; answers its path.
std::optional<std::string> WaitForFileIn(const std::string& folder, const std::string& prefix,
                                         std::chrono::milliseconds timeout = kPatience);

}  // namespace e2e
