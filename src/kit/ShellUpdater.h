#pragma once
// The program-update framework: one updater for the process that, when asked,
// reads a signed feed, downloads a newer version of the program, checks and
// prepares it, and installs it when the program quits (or at once, then the
// new program is started). Its delegate supplies the feed's address and hears
// every step, on the main thread.
//
// ManifestShellUpdater is the real one; HeadlessShellUpdater (tests)
// plays the events a test scripts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kit {

struct ShellUpdateItem {
    std::string displayVersion;
    // The file chosen for download; "" until one is.
    std::string fileUrl;
    std::string releaseNotesUrl;
    // The full installer's size in bytes.
    std::int64_t contentLength = 0;
};

// Why an attempt ended early. The codes fall into three groups: the feed
// could not be used or held no update (1000 to 1002), the program is not
// installed where it can replace itself (1003, 1004), anything else.
enum ShellUpdateErrorCode : int {
    kShellUpdateFeedInvalid = 1000,  // read, but not a feed signed with the program's key
    kShellUpdateNoUpdate = 1001,
    kShellUpdateFeedUnreadable = 1002,
    kShellUpdateInstallTreeNotWritable = 1003,
    kShellUpdateNotInInstallTree = 1004,
    kShellUpdateDownloadFailed = 2000,  // only in failedToDownloadUpdate
    kShellUpdateUnpackFailed = 3000,
    kShellUpdateDownloadsOff = 4000,
};

struct ShellUpdateError {
    int code = 0;
    std::string description;
};

// Every method is called on the main thread.
class ShellUpdaterDelegate {
public:
    virtual ~ShellUpdaterDelegate() = default;

    virtual std::string feedUrlString() = 0;
    virtual bool shouldPromptForPermissionToCheck() = 0;

    virtual void didFinishLoadingFeed() = 0;
    virtual void didFindValidUpdate(const ShellUpdateItem& item) = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void willDownloadUpdate(const ShellUpdateItem& item, const std::string& requestUrl) = 0;
    // The download arrived whole, of the listed size and correctly signed.
    virtual void didDownloadUpdate(const ShellUpdateItem& item) = 0;
    virtual void failedToDownloadUpdate(const ShellUpdateItem& item, const ShellUpdateError& error) = 0;
    virtual void willExtractUpdate(const ShellUpdateItem& item) = 0;
    virtual void didExtractUpdate(const ShellUpdateItem& item) = 0;
    // The update is prepared; it is installed at quit, or at once (followed by
    // a relaunch) when immediateInstall runs.
    virtual void willInstallUpdateOnQuit(const ShellUpdateItem& item, std::function<void()> immediateInstall) = 0;
    virtual void didAbortWithError(const ShellUpdateError& error) = 0;
};

// Every updater keeps its delegate and its two settings; the rest is each one's own.
class ShellUpdater {
public:
    virtual ~ShellUpdater() = default;

    // Held weakly: the delegate lives as long as its owner keeps it.
    void setDelegate(std::weak_ptr<ShellUpdaterDelegate> delegate);
    // The updater has no schedule of its own: it only keeps this setting and
    // checks when asked.
    void setAutomaticallyChecksForUpdates(bool on) { automaticChecks_ = on; }
    bool automaticallyChecksForUpdates() const { return automaticChecks_; }
    // Off: a found update is reported and not downloaded.
    void setAutomaticallyDownloadsUpdates(bool on) { automaticDownloads_ = on; }
    bool automaticallyDownloadsUpdates() const { return automaticDownloads_; }
    // An attempt is under way. Any thread may ask.
    virtual bool updateInProgress() const = 0;

    // Starts one attempt; nothing when one is under way. Main thread.
    virtual void checkForUpdatesInBackground() = 0;
    // At quit, main thread: an attempt under way stops, and a prepared update
    // replaces the program.
    virtual void installUpdateAtQuit() = 0;

    static std::shared_ptr<ShellUpdater> shared();
    static std::shared_ptr<ShellUpdater> install(std::shared_ptr<ShellUpdater> updater);

protected:
    std::shared_ptr<ShellUpdaterDelegate> delegate() const;

private:
    mutable std::mutex delegateMutex_;
    std::weak_ptr<ShellUpdaterDelegate> delegate_;
    std::atomic<bool> automaticChecks_{true};
    std::atomic<bool> automaticDownloads_{false};
};

}  // namespace kit
