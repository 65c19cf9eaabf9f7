/*
 * Turns one request for a program update into a background check and follows the updater's reports
 * until there is an answer to give. A request stores the feed address and its callback, then posts
 * the check to the main queue; the updater reads that address back through feedUrlString. Finding
 * an update only records its details: the request is answered when the install is prepared,
 * nothing is found, or the download or attempt fails. The state flags are atomic and the text
 * values share textMutex_, while the pending callback has no lock and relies on the main thread.
 */
#include "Services/MacUpdateManager.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "Util/PathUtils.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"

namespace {

// The path of an address: after the host, before the query or fragment.
std::string UrlPath(const std::string& url) {
    std::string::size_type start = 0;
    const std::string::size_type scheme = url.find("://");
    if (scheme != std::string::npos) {
        start = url.find('/', scheme + 3);
        if (start == std::string::npos) return {};
    }
    const std::string::size_type end = url.find_first_of("?#", start);
    return UrlDecode(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

void LogEvent(const std::string& event, const kit::ShellUpdateItem* item = nullptr) {
    kit::Log("Program update: " + event + (item != nullptr && !item->fileUrl.empty() ? " " + item->fileUrl : ""));
}

}  // namespace

std::shared_ptr<MacUpdateManager> MacUpdateManager::create(std::shared_ptr<kit::ShellUpdater> updater) {
    std::shared_ptr<MacUpdateManager> manager(new MacUpdateManager(std::move(updater)));
    // Set here and not in the constructor, because no shared pointer to the object exists until
    // construction is over.
    manager->updater_->setDelegate(manager);
    return manager;
}

MacUpdateManager::MacUpdateManager(std::shared_ptr<kit::ShellUpdater> updater) : updater_(std::move(updater)) {}

std::string MacUpdateManager::availableVersion() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return availableVersion_;
}

std::string MacUpdateManager::appcastUrl() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return appcastUrl_;
}

std::string MacUpdateManager::availableReleaseNotesUrl() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return availableReleaseNotesUrl_;
}

void MacUpdateManager::downloadShellUpdateIfAvailableFromUrl(const std::string& appcastUrl, Callback callback) {
    const bool inProgress = updater_->updateInProgress();
    bool answered = false;
    // An update already prepared answers at once, yet the code goes on to start a fresh check;
    // answered records that the callback has been used.
    if (isReadyToInstall_) {
        if (callback) callback(true);
        answered = true;
    } else if (inProgress || isDownloading_) {
        // The attempt under way answers its own request; this one must not
        // wait for an answer that would never come.
        if (callback) callback(false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        appcastUrl_ = appcastUrl;
    }
    // A request kept before and never answered must not wait forever either.
    answerPending(false);
    pendingUpdateAvailableCallback_ = std::move(callback);
    // True for a request answered above, so the reports of the new check cannot call its callback
    // a second time.
    pendingAnswered_ = answered;
    updater_->setAutomaticallyDownloadsUpdates(true);
    // The task holds its own reference to the updater, so the updater lives until the check has
    // been started.
    kit::MainQueue::shared()->post([updater = updater_] { updater->checkForUpdatesInBackground(); });
}

void MacUpdateManager::installAvailableUpdate() {
    if (immediateInstallCallback_) immediateInstallCallback_();
}

void MacUpdateManager::configureUpdater() {
    updater_->setAutomaticallyChecksForUpdates(false);
    updater_->setAutomaticallyDownloadsUpdates(true);
}

void MacUpdateManager::answerPending(bool readyToInstall) {
    if (pendingAnswered_ || !pendingUpdateAvailableCallback_) return;
    // Set before the call, so that a report arriving from inside the callback finds the request
    // answered.
    pendingAnswered_ = true;
    pendingUpdateAvailableCallback_(readyToInstall);
}

std::string MacUpdateManager::feedUrlString() {
    LogEvent("feed address asked");
    return appcastUrl();
}

bool MacUpdateManager::shouldPromptForPermissionToCheck() {
    LogEvent("permission prompt asked");
    return false;
}

void MacUpdateManager::didFinishLoadingFeed() { LogEvent("feed loaded"); }

void MacUpdateManager::didFindValidUpdate(const kit::ShellUpdateItem& item) {
    LogEvent("valid update found", &item);
    isUpdateAvailable_ = true;
    isOutsideApplications_ = false;
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        availableVersion_ = item.displayVersion;
        availableReleaseNotesUrl_ = UrlPath(item.releaseNotesUrl);
    }
    // The size is kept in 32 bits: 3,000,000,000 bytes is recorded as 2,147,483,647, and a
    // negative length as 0.
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    availableFileSize_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(item.contentLength, 0, kLargest));
}

void MacUpdateManager::didNotFindUpdate() {
    LogEvent("no update found");
    isUpdateAvailable_ = false;
    isDownloading_ = false;
    isOutsideApplications_ = false;
    isReadyToInstall_ = false;
    answerPending(false);
}

void MacUpdateManager::willDownloadUpdate(const kit::ShellUpdateItem& item, const std::string&) {
    LogEvent("download will start", &item);
    isDownloading_ = true;
}

void MacUpdateManager::didDownloadUpdate(const kit::ShellUpdateItem& item) {
    LogEvent("download finished", &item);
    isDownloading_ = false;
    didDownloadFail_ = false;
}

void MacUpdateManager::failedToDownloadUpdate(const kit::ShellUpdateItem& item, const kit::ShellUpdateError& error) {
    LogEvent("download failed: " + error.description, &item);
    isDownloading_ = false;
    didDownloadFail_ = true;
    configureUpdater();
    answerPending(false);
}

void MacUpdateManager::willExtractUpdate(const kit::ShellUpdateItem& item) { LogEvent("extraction will start", &item); }

void MacUpdateManager::didExtractUpdate(const kit::ShellUpdateItem& item) { LogEvent("extraction finished", &item); }

void MacUpdateManager::willInstallUpdateOnQuit(const kit::ShellUpdateItem& item,
                                               std::function<void()> immediateInstall) {
    LogEvent("will install at quit", &item);
    isDownloading_ = false;
    isOutsideApplications_ = false;
    isReadyToInstall_ = true;
    // Kept before the request is answered, so that a callback told true can call
    // installAvailableUpdate straight away.
    immediateInstallCallback_ = std::move(immediateInstall);
    answerPending(true);
    configureUpdater();
}

void MacUpdateManager::didAbortWithError(const kit::ShellUpdateError& error) {
    LogEvent("attempt aborted, error code " + std::to_string(error.code) + ": " + error.description);
    // Feed errors are matched as a range, which depends on the numeric order of the codes between
    // these two constants. didDownloadFail_ keeps its earlier value here.
    if (error.code >= kit::kShellUpdateFeedInvalid && error.code <= kit::kShellUpdateFeedUnreadable) {
        isUpdateAvailable_ = false;
        isDownloading_ = false;
        isReadyToInstall_ = false;
    } else if (error.code == kit::kShellUpdateInstallTreeNotWritable || error.code == kit::kShellUpdateNotInInstallTree) {
        isOutsideApplications_ = true;
        isDownloading_ = false;
        isUpdateAvailable_ = false;
        didDownloadFail_ = false;
    } else {
        // Any other code counts as a failed download and leaves the available and ready flags as
        // they were.
        isDownloading_ = false;
        didDownloadFail_ = true;
    }
    // An aborted attempt answers too, so that the update check it serves ends.
    answerPending(false);
}
