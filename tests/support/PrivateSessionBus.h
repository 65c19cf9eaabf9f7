/*
 * Starts a bus daemon as a child process, reads its address from a pipe and points the environment
 * at it. The destructor puts the variable back and ends the child. Since the environment belongs
 * to the whole process, objects whose lives overlap must go in reverse order of their making.
 */
#pragma once
// A session bus of the test's own: a dbus-daemon started for the test, whose
// address DBUS_SESSION_BUS_ADDRESS names until the object goes (make it
// before anything connects to the bus).
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrel::test {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // only the copy outlives the exec
        char program[] = "dbus-daemon";
        char session[] = "--session";
        char nofork[] = "--nofork";
        char print[] = "--print-address=3";
        char* arguments[] = {program, session, nofork, print, nullptr};
        const int spawned = posix_spawnp(&pid_, program, &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            throw std::runtime_error("cannot start dbus-daemon (run scripts/install-deps)");
        }
        char c = 0;
        // Reads byte by byte up to the newline that ends the address. The parent has closed its
        // own write end by now, so a daemon that exits without a word ends the loop too, with
        // address_ empty.
        while (::read(fds[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        ::close(fds[0]);
        if (address_.empty()) {
            // No destructor runs for a constructor that throws, so the child is ended here.
            Stop();
            throw std::runtime_error("dbus-daemon gave no address");
        }
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            previous_ = old;
            hadPrevious_ = true;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }

    ~PrivateSessionBus() {
        // The flag tells a variable that was unset from one that was set but empty.
        if (hadPrevious_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_.c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        Stop();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    // Asks the daemon to end, then reaps it so that no zombie stays. pid_ goes back to -1, which
    // makes a second call do nothing.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    std::string address_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace ostrel::test
