#pragma once
// The update manager: keeps the two web applications the program hosts (the
// editor and the read-only reader) and the program itself current. It asks
// the account server what is offered (at launch, every 180 minutes and when
// the user asks), decides per kind, downloads and verifies bundles into the
// cache folder, keeps a pending record per verified bundle, installs pending
// bundles at the next launch or when the user installs the update, and
// answers the rest of the program's questions about versions.
//
// One instance for the whole process behind gVersionManager; the platform
// part (the program-update framework and the built-in archives) is a
// subclass. Subclasses call StopPeriodicCheck in their destructor, so that
// the timer thread never reaches a half-destroyed object.
//
// Threads: checks start on the main thread or the timer thread; replies are
// handled on the HTTP client's threads; download and program-update
// completions run on the main thread. stateMutex serialises the reply
// handling, the completions, InstallUpdate and the launch-time installation;
// notifications are posted under it, so their observers hop to the main
// queue before they act. Flags are atomics and read without a lock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <json/json.h>

#include "Update/FileSignatures.h"

// Bounds on what the update manager takes in from outside.
struct UpdateManagerLimits {
    // A downloaded bundle, and a release-notes page (downloaded or loaded).
    std::uint64_t bundleBytes = 256ull * 1024 * 1024;
    std::uint64_t releaseNotesBytes = 4ull * 1024 * 1024;
    // A text of the check's reply that is kept (the analytics id, a section's
    // versions and signature); a longer one counts as missing.
    std::size_t storedReplyTextBytes = 1024;
};

class OVVersionManager {
public:
    // What the manager is told about the program it runs in.
    struct ShellInfo {
        std::string shellVersion;
        // "Linux x.y.z"
        std::string operatingSystem;
        std::string platform = "desktop";
    };

    // The bundle-verification key comes from the build (tests pass their own);
    // without one no bundle verifies.
    OVVersionManager(ShellInfo shell, BundleVerificationKey bundleKey, UpdateManagerLimits limits = {});
    virtual ~OVVersionManager();
    OVVersionManager(const OVVersionManager&) = delete;
    OVVersionManager& operator=(const OVVersionManager&) = delete;

    // --- the platform's part ---------------------------------------------------
    // Looks for a program update at the appcast address and downloads it; done
    // runs later on the main thread (never inside the call) with whether an
    // update is ready to install.
    virtual void DownloadShellUpdateIfAvailable(const std::string& appcastUrl,
                                                std::function<void(bool const& readyToInstall)> done) = 0;
    virtual void InstallShellUpdate() = 0;
    virtual bool IsShellUpdateAvailable() = 0;
    virtual bool IsShellUpdateReadyToInstall() = 0;
    // "appVersion.json" of the built-in editor (reader) archive; "" without one.
    virtual std::string ReadInternalEditorAppVersionJson() = 0;
    virtual std::string ReadInternalReaderAppVersionJson() = 0;

    // --- the update check ----------------------------------------------------
    void CheckForUpdate(bool const& userInitiated);
    void HandleUpdateCheckReply(const std::string& body, const std::string& errorText, bool userInitiated);
    // Decides for one kind; true when the section asked for work. Runs under stateMutex.
    bool ProcessVersionSection(const Json::Value& reply, bool isReader, bool& shellUpdateRequired,
                               std::string& shellAppcastUrl);
    void TriggerShellUpdateCheck(const std::string& shellAppcastUrl);
    // Ends the check once nothing it started is still running.
    void FinishUpdateActivity();
    void ReportCheckFailure(const std::string& message);
    void HideCheckForUpdateModal();
    // The first call sends a check and starts the timer thread; later calls do nothing.
    void StartPeriodicCheck();
    // Stops and joins the timer thread; no periodic check goes out afterwards.
    void StopPeriodicCheck();

    void PostUpdateStatus();
    void PostJavascriptUpdated();
    void PostReleaseNotesChanged();
    bool IsEditorUpdateReady();
    bool IsReaderUpdateReady();
    void ClearUpdateReady(bool isReader);
    void InstallShellUpdateAndShowNotes();

    // --- web-application bundles -----------------------------------------------
    // Paths in the cache folder; "" when the folder cannot be had.
    std::string CacheFolderPath();
    std::string PendingRecordPath(bool isReader);
    std::string ReleaseNotesPath(bool isReader);
    // The installed bundle's path, whether or not the file exists; "" when
    // none is installed (or its recorded name is not a usable file name).
    std::string InstalledBundlePath(bool isReader);

    // The file name a bundle gets from its link; "" when the link names none
    // that may be used: empty, ".", "..", with a separator, NUL or another
    // control byte, or one of the cache folder's own files.
    static std::string BundleFileNameFromLink(const std::string& downloadLink);
    static bool IsUsableBundleFileName(const std::string& name);

    // Each answers whether it started a download (false: nothing to wait for).
    bool DownloadJsUpdate(const std::string& downloadLink, const std::string& version,
                          const std::string& minShellVersion, const std::string& releaseNotesUrl,
                          const std::string& signature, std::int64_t fileVersion, bool isReader);
    bool DownloadReleaseNotesOnly(const std::string& releaseNotesUrl, bool isReader);
    bool VerifyDownloadedBundle(const std::string& path, const std::string& signature);
    void RemovePendingDownload(bool isReader, const std::string& keepFileName);
    void RemoveDownloadedBundle(bool isReader);
    // At launch (the first update check goes out first; its reply waits until
    // this is done) and from InstallUpdate.
    void ApplyPendingJsUpdatesAndValidate();
    void ApplyPendingJsUpdate(bool isReader);
    void DropObsoleteBundle(bool isReader);
    bool ValidateInstalledBundle(bool isReader);
    void LoadReleaseNotes();
    void InstallUpdate();
    bool HasDownloadedEditor();

    // --- queries -------------------------------------------------------------------
    std::string ShellVersion() const { return shell_.shellVersion; }
    std::string CurrentEditorVersion();
    std::string CurrentReaderVersion();
    bool AllowEmbeddedEditor();
    bool HasRunnableEditor();
    static std::string ReadBundleAppVersionJson(const std::string& archivePath);
    static std::int32_t ParseFileVersion(const std::string& jsonText);
    static std::int32_t ReadBundleFileVersion(const std::string& archivePath);
    std::int32_t CurrentEditorFileVersion();
    std::int32_t CurrentReaderFileVersion();
    bool EditorVersionSupportsNewSyncFormat();
    bool EditorVersionSupportsNewSampleFormat();
    bool EditorVersionSupportsCategorySampleFormat();
    bool EditorVersionSupportsFetch();
    bool ReaderVersionSupportsFetch();
    bool ShouldShowReleaseNotes();
    std::string GetReleaseNotesBase64();
    void MarkReleaseNotesRead();
    std::string GetUpdateDetails();
    bool ShouldShowUpdateAvailable();
    bool IsJavascriptUpdateReady();

protected:
    // Tests shorten the 180 minutes; only before StartPeriodicCheck.
    void SetCheckIntervalForTesting(std::chrono::milliseconds interval) { checkInterval_ = interval; }

    std::atomic<bool> periodicCheckStarted{false};
    std::atomic<bool> editorDownloading{false};
    std::atomic<bool> readerDownloading{false};
    // How many downloads of release notes alone run (one per kind at most).
    std::atomic<int> releaseNotesDownloading{0};
    std::atomic<bool> shellCheckRunning{false};
    std::atomic<bool> editorNeedsShellUpdate{false};
    std::atomic<bool> readerNeedsShellUpdate{false};
    std::atomic<bool> editorUpdateReady{false};
    std::atomic<bool> readerUpdateReady{false};
    std::atomic<bool> shellUpdateReady{false};
    std::atomic<bool> checkRunning{false};
    std::atomic<bool> userInitiatedCheck{false};
    std::atomic<bool> webAppReplaced{false};
    std::atomic<bool> releaseNotesLoaded{false};
    std::atomic<bool> releaseNotesRead{true};
    std::mutex stateMutex;

    std::string AvailableVersion(bool isReader) const;
    std::string ReleaseNotesHtml() const;

    std::int64_t checkIntervalMinutes = 180;

private:
    std::atomic<bool>& ReadyFlag(bool isReader);
    std::atomic<bool>& DownloadingFlag(bool isReader);
    std::atomic<bool>& NeedsShellFlag(bool isReader);
    bool UpdateWaiting();
    bool NothingRunning() const;
    bool LoopbackHttpAllowed() const;
    void FinishUpdateActivityLocked();
    void PostUpdateMessage(const std::string& message);
    // A text member of the reply, "" when missing or longer than kept texts may be.
    std::string StoredReplyText(const Json::Value& object, const char* key) const;
    void ApplyPendingJsUpdatesAndValidateLocked();
    void CompleteBundleDownload(const std::string& bundlePath, const std::string& fileName, const Json::Value& record,
                                bool isReader);
    void SetAvailableVersion(bool isReader, const std::string& version);
    std::string CachePath(const std::string& name);
    std::string WebSiteName() const;
    void RunPeriodicCheck();

    const ShellInfo shell_;
    const BundleVerificationKey bundleKey_;
    const UpdateManagerLimits limits_;

    // Guards the texts below, which the reply handler writes while queries read.
    mutable std::mutex textMutex_;
    std::string availableEditorVersion_;
    std::string availableReaderVersion_;
    std::string releaseNotesHtml_;

    // Serialises the test-and-start of a check against a user's request.
    std::mutex requestMutex_;

    std::chrono::milliseconds checkInterval_{std::chrono::minutes(180)};
    std::chrono::steady_clock::time_point nextCheckDeadline_;
    bool stopRequested_ = false;
    std::thread timerThread_;
    std::condition_variable timerCondition_;
    std::mutex timerMutex_;
};

// Set before main by the platform layer; never reset.
extern OVVersionManager* gVersionManager;
