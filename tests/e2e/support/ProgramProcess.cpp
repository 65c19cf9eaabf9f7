/*
 * Runs a child process and follows its output and its end. start forks and gives the read end of
 * one pipe to a reader thread, which echoes each whole line to stderr, stores it in lines_ under
 * mutex_ and wakes waitForLine. The exit is polled by waitForExit and kept in exit_, which no lock
 * guards, so waitForExit, signal and the destructor belong on one thread. The destructor ends a
 * running child before it joins the reader, which reads until the pipe closes.
 */
#include "e2e/support/ProgramProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#ifndef OSTREL_PROGRAM_PATH
#error "the gui tests are built with the path of the program"
#endif

namespace e2e {

namespace {

// The pointers lead into the strings of words, which must stay alive and unchanged until execve
// has read them. The null at the end is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProgramProcess::ProgramProcess(const TestDesktop& desktop, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& extra) {
    std::vector<std::string> words = {OSTREL_PROGRAM_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    start(desktop, words, extra);
}

ProgramProcess::ProgramProcess(Command, const TestDesktop& desktop, const std::vector<std::string>& words,
                               const std::map<std::string, std::string>& extra) {
    start(desktop, words, extra);
}

void ProgramProcess::start(const TestDesktop& desktop, const std::vector<std::string>& words,
                           const std::map<std::string, std::string>& extra) {
    int output[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copies dup2 makes on
    // stdout and stderr do not carry the flag and stay open. When no pipe can be made, pid_ stays
    // -1 and there is no reader to join.
    if (::pipe2(output, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = words;
    std::vector<std::string> envp = desktop.environment(extra);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(envp);
    // If execve fails, the child ends with status 127, which waitForExit reports like any other
    // exit.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::chdir(desktop.home().c_str());
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    ::close(output[1]);
    // The parent's write end had to be closed first, or read would never meet the end of the
    // stream. readOutput owns the descriptor from here on and closes it.
    reader_ = std::thread([this, fd = output[0]] { readOutput(fd); });
}

void ProgramProcess::readOutput(int fd) {
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(got));
        std::size_t newline;
        // A chunk can hold several lines or part of one: "ab\ncd" adds the line "ab" and keeps
        // "cd" for the next read.
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::fprintf(stderr, "[program %d] %s\n", static_cast<int>(pid_), pending.substr(0, newline).c_str());
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            changed_.notify_all();
        }
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // Output that ends without a newline still counts as a line, though it is not echoed.
    if (!pending.empty()) lines_.push_back(pending);
    changed_.notify_all();
}

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGTERM);
        if (!waitForExit(std::chrono::seconds(20))) {
            ::kill(pid_, SIGKILL);
            // This second wait reaps the killed child, so it does not remain as a zombie.
            waitForExit(std::chrono::seconds(20));
        }
    }
    if (reader_.joinable()) reader_.join();
}

std::vector<std::string> ProgramProcess::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::size_t ProgramProcess::count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLinesHolding(lines_, part);
}

bool ProgramProcess::waitForLine(const std::string& part, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting, so a line that came earlier satisfies it at once.
    return changed_.wait_for(lock, timeout, [&] { return CountLinesHolding(lines_, part) > 0; });
}

std::optional<ProgramProcess::Exit> ProgramProcess::waitForExit(std::chrono::milliseconds timeout) {
    // waitpid hands out a child's status only once, so the first result is kept for later calls. A
    // program that never started has none.
    if (exit_ || pid_ <= 0) return exit_;
    int status = 0;
    const bool ended = PollUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
    if (!ended) return std::nullopt;
    // A program that ends with status 3 gives {true, 3}; one ended by SIGTERM gives {false, 15}.
    exit_ = WIFEXITED(status) ? Exit{true, WEXITSTATUS(status)} : Exit{false, WTERMSIG(status)};
    return exit_;
}

void ProgramProcess::signal(int number) const {
    // Once the child is reaped, the system may give its number to another process, so no signal is
    // sent any more.
    if (pid_ > 0 && !exit_) ::kill(pid_, number);
}

bool WaitForFile(const std::string& path, bool gone, std::chrono::milliseconds timeout) {
    return PollUntil([&] { return std::filesystem::exists(path) != gone; }, timeout);
}

std::optional<std::string> WaitForFileIn(const std::string& folder, const std::string& prefix,
                                         std::chrono::milliseconds timeout) {
    std::optional<std::string> found;
    PollUntil(
        [&] {
            std::error_code ec;
            // A folder that is missing or unreadable sets ec and counts as no match, and the next
            // poll tries again.
            for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->path().filename().string().rfind(prefix, 0) == 0) {
                    found = it->path().string();
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

}  // namespace e2e
