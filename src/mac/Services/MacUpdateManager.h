#pragma once
// The delegate of the program's updater: it starts a background check
// against the feed address the update manager gives, records what the
// updater reports, answers the update manager's request through its
// callback, and keeps the updater's action that installs a prepared update
// at once.
//
// Every request is answered, and only once: with true when an update is
// ready to install, with false when none is found, the download fails, the
// attempt is aborted, or the updater is busy with another (which answers its
// own request later).
//
// Main thread, except the state queries, which any thread may ask.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kit/ShellUpdater.h"

class MacUpdateManager : public kit::ShellUpdaterDelegate, public std::enable_shared_from_this<MacUpdateManager> {
public:
    using Callback = std::function<void(bool readyToInstall)>;

    // The delegate of updater; the only way to make one, as the updater holds
    // it weakly.
    static std::shared_ptr<MacUpdateManager> create(
        std::shared_ptr<kit::ShellUpdater> updater = kit::ShellUpdater::shared());

    void downloadShellUpdateIfAvailableFromUrl(const std::string& appcastUrl, Callback callback);
    // Installs a prepared update at once (and relaunches); nothing without one.
    void installAvailableUpdate();
    // Automatic checks off, automatic downloads on.
    void configureUpdater();

    bool isUpdateAvailable() const { return isUpdateAvailable_; }
    bool isDownloading() const { return isDownloading_; }
    bool isReadyToInstall() const { return isReadyToInstall_; }
    bool didDownloadFail() const { return didDownloadFail_; }
    bool isOutsideApplications() const { return isOutsideApplications_; }
    std::int32_t availableFileSize() const { return availableFileSize_; }
    std::string availableVersion() const;
    std::string appcastUrl() const;
    std::string availableReleaseNotesUrl() const;

    // The updater's delegate.
    std::string feedUrlString() override;
    bool shouldPromptForPermissionToCheck() override;
    void didFinishLoadingFeed() override;
    void didFindValidUpdate(const kit::ShellUpdateItem& item) override;
    void didNotFindUpdate() override;
    void willDownloadUpdate(const kit::ShellUpdateItem& item, const std::string& requestUrl) override;
    void didDownloadUpdate(const kit::ShellUpdateItem& item) override;
    void failedToDownloadUpdate(const kit::ShellUpdateItem& item, const kit::ShellUpdateError& error) override;
    void willExtractUpdate(const kit::ShellUpdateItem& item) override;
    void didExtractUpdate(const kit::ShellUpdateItem& item) override;
    void willInstallUpdateOnQuit(const kit::ShellUpdateItem& item, std::function<void()> immediateInstall) override;
    void didAbortWithError(const kit::ShellUpdateError& error) override;

private:
    explicit MacUpdateManager(std::shared_ptr<kit::ShellUpdater> updater);
    // Calls the kept callback unless it has answered already.
    void answerPending(bool readyToInstall);

    const std::shared_ptr<kit::ShellUpdater> updater_;
    Callback pendingUpdateAvailableCallback_;
    bool pendingAnswered_ = true;
    std::atomic<bool> isUpdateAvailable_{false};
    std::atomic<bool> isDownloading_{false};
    std::atomic<bool> isReadyToInstall_{false};
    std::atomic<bool> didDownloadFail_{false};
    std::atomic<bool> isOutsideApplications_{false};
    std::atomic<std::int32_t> availableFileSize_{0};
    mutable std::mutex textMutex_;
    std::string availableVersion_;
    std::string appcastUrl_;
    std::string availableReleaseNotesUrl_;
    std::function<void()> immediateInstallCallback_;
};
