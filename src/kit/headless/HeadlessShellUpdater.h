#pragma once
// An updater that reaches no server: each attempt asks its delegate for the
// feed's address and the permission prompt, then plays the events the test
// scripted for it, in order, on the main queue. A pause holds the attempt
// under way until resume(). An attempt without a script finds no update.
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kit/ShellUpdater.h"

namespace kit {

class HeadlessShellUpdater : public ShellUpdater, public std::enable_shared_from_this<HeadlessShellUpdater> {
public:
    struct Event {
        enum class Kind {
            FeedLoaded,
            FoundUpdate,
            NoUpdate,
            WillDownload,
            Downloaded,
            DownloadFailed,
            WillExtract,
            Extracted,
            WillInstallOnQuit,
            Abort,
            Pause,
        } kind;
        ShellUpdateItem item;
        ShellUpdateError error;
    };

    bool updateInProgress() const override { return inProgress_; }
    void checkForUpdatesInBackground() override;
    void installUpdateAtQuit() override;

    // The events of the next attempt (each call scripts one more attempt).
    void script(std::vector<Event> events);
    // Plays on from a pause.
    void resume();

    std::size_t attempts() const { return attempts_; }
    // The feed addresses the delegate gave, one per attempt.
    std::vector<std::string> feedUrls() const;
    // How often a prepared update was installed at quit, and at once.
    int installsAtQuit() const { return installsAtQuit_; }
    int immediateInstalls() const { return immediateInstalls_; }

private:
    void play();

    mutable std::mutex mutex_;
    std::deque<std::vector<Event>> scripts_;
    std::deque<Event> playing_;
    std::vector<std::string> feedUrls_;
    std::atomic<bool> inProgress_{false};
    std::atomic<std::size_t> attempts_{0};
    std::atomic<bool> prepared_{false};
    std::atomic<int> installsAtQuit_{0};
    std::atomic<int> immediateInstalls_{0};
};

}  // namespace kit
