// The update manager's state and the update check: the request, the timer,
// the reply, the decision per kind and the end of a check.
#include "Update/OVVersionManager.h"

#include <utility>

#include "Platform/OVNotificationDelegate.h"
#include "Platform/OVUserPreferenceDelegate.h"
#include "Update/AccountServerRequests.h"
#include "Update/ServiceUrls.h"
#include "Update/UpdateKinds.h"
#include "Update/UpdateNotificationNames.h"
#include "Util/JsonUtils.h"
#include "Util/Log.h"
#include "Util/PathUtils.h"

// Carries an update check from the request to the closing notification. A user action or the timer
// thread enters CheckForUpdate, which lets one request out at a time through checkRunning. The
// reply is judged for the reader and then for the editor, and that decision may start bundle,
// release-note or program downloads. Each completion clears its own running mark and ends in
// FinishUpdateActivityLocked, where the last one clears checkRunning and posts the status.
// requestMutex_ covers only the choice to send, stateMutex the reply and the completions, and
// timerMutex_ the timer's deadline and stop flag.
OVVersionManager* gVersionManager = nullptr;

namespace {

constexpr char kCheckPath[] = "/update/checkForUpdate";
constexpr char kUnexpectedErrorLead[] =
    "We could not check for updates, as an unexpected error occurred. Please visit ";
constexpr char kUnexpectedErrorTail[] = " and contact support for assistance. (Error code ";
constexpr char kCheckFailedLead[] = "We could not check for updates. ";
// The status of a request that got no reply, which the user's message names.
constexpr int kNoReplyStatus = -1;

}  // namespace

OVVersionManager::OVVersionManager(ShellInfo shell, BundleVerificationKey bundleKey, UpdateManagerLimits limits)
    : shell_(std::move(shell)), bundleKey_(bundleKey), limits_(limits) {}

// The subclass's overrides are already gone here, so a stop made only at this point would come too
// late. After a stop in the subclass this call finds no thread and returns.
OVVersionManager::~OVVersionManager() { StopPeriodicCheck(); }

// Hands out the atomic itself, so callers assign through it, as in ReadyFlag(isReader) = false.
std::atomic<bool>& OVVersionManager::ReadyFlag(bool isReader) {
    return isReader ? readerUpdateReady : editorUpdateReady;
}

std::atomic<bool>& OVVersionManager::DownloadingFlag(bool isReader) {
    return isReader ? readerDownloading : editorDownloading;
}

std::atomic<bool>& OVVersionManager::NeedsShellFlag(bool isReader) {
    return isReader ? readerNeedsShellUpdate : editorNeedsShellUpdate;
}

// Returns a copy made under textMutex_, so a reply that stores a new version cannot change the
// text while the caller uses it.
std::string OVVersionManager::AvailableVersion(bool isReader) const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return isReader ? availableReaderVersion_ : availableEditorVersion_;
}

void OVVersionManager::SetAvailableVersion(bool isReader, const std::string& version) {
    std::lock_guard<std::mutex> lock(textMutex_);
    (isReader ? availableReaderVersion_ : availableEditorVersion_) = version;
}

bool OVVersionManager::LoopbackHttpAllowed() const { return CurrentAccountServerSettings().allowLoopbackHttp; }

std::string OVVersionManager::WebSiteName() const {
    const std::string host = ServiceUrlHost(CurrentAccountServerSettings().webSiteUrl);
    return host.empty() ? std::string("our web site") : host;
}

bool OVVersionManager::UpdateWaiting() { return IsShellUpdateReadyToInstall() || IsJavascriptUpdateReady(); }

// Every kind of work a check can start needs a mark here; otherwise the check would be declared
// finished while that work still runs.
bool OVVersionManager::NothingRunning() const {
    return !shellCheckRunning && !editorDownloading && !readerDownloading && releaseNotesDownloading.load() == 0;
}

std::string OVVersionManager::StoredReplyText(const Json::Value& object, const char* key) const {
    std::string text = JsonGetString(object, key);
    return text.size() > limits_.storedReplyTextBytes ? std::string() : text;
}

void OVVersionManager::CheckForUpdate(bool const& userInitiated) {
    StartPeriodicCheck();
    // Without an account server there is nothing to ask. The user who asked
    // hears what a check that got no reply says; the periodic check is silent.
    const std::string noReplyMessage =
        userInitiated ? kCheckFailedLead + CommunicationErrorText(kNoReplyStatus) : std::string();
    if (!IsAccountServerConfigured()) {
        PostUpdateMessage(noReplyMessage);
        return;
    }
    enum class Step { None, ShowWaitingUpdate, Send } step = Step::None;
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        // The timer and a user's request may both get here: only one sends.
        bool idle = false;
        if (checkRunning) {
            if (userInitiated) userInitiatedCheck = true;
        } else if (userInitiated && UpdateWaiting()) {
            userInitiatedCheck = true;
            step = Step::ShowWaitingUpdate;
        } else if (checkRunning.compare_exchange_strong(idle, true)) {
            userInitiatedCheck = userInitiated;
            step = Step::Send;
        } else if (userInitiated) {
            userInitiatedCheck = true;
        }
    }
    if (step == Step::ShowWaitingUpdate) PostUpdateStatus();
    if (step != Step::Send) return;
    const std::string body = "operatingSystem=" + shell_.operatingSystem + "&platform=" + shell_.platform +
                             "&currentShell=" + shell_.shellVersion;
    const bool user = userInitiated;
    const bool sent = PostToServer(kCheckPath, body, [this, user](const std::string& reply, const std::string& error) {
        HandleUpdateCheckReply(reply, error, user);
    });
    if (!sent) ReportCheckFailure(noReplyMessage);
}

void OVVersionManager::HandleUpdateCheckReply(const std::string& body, const std::string& errorText,
                                              bool userInitiated) {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!errorText.empty()) {
        ReportCheckFailure(userInitiated ? kCheckFailedLead + errorText : std::string());
        return;
    }
    const std::optional<Json::Value> reply = JsonParse(body);
    if (!reply || !reply->isObject()) {
        ReportCheckFailure(userInitiated ? kUnexpectedErrorLead + WebSiteName() + kUnexpectedErrorTail + "7b)"
                                         : std::string());
        return;
    }
    gUserPreferenceDelegate->SetString(StoredReplyText(*reply, "analyticsUserId"), "analyticsUserId");

    const std::string type = JsonGetString(*reply, "type");
    if (type == "NO_VERSIONS_RELEASED") {
        ReportCheckFailure({});
        return;
    }
    if (type != "LICENSED_VERSIONS") {
        ReportCheckFailure(userInitiated ? kUnexpectedErrorLead + WebSiteName() + kUnexpectedErrorTail + "8b)"
                                         : std::string());
        return;
    }
    webAppReplaced = false;

    // The reader first: the editor's decision reads what the reader's set.
    bool readerShellRequired = false;
    bool editorShellRequired = false;
    std::string readerAppcastUrl;
    std::string editorAppcastUrl;
    const bool readerAvailable = ProcessVersionSection(*reply, true, readerShellRequired, readerAppcastUrl);
    const bool editorAvailable = ProcessVersionSection(*reply, false, editorShellRequired, editorAppcastUrl);
    // One entry of five lines, so that they stay together.
    std::string diagnostic = "HandleUpdateCheckReply";
    for (const auto& [name, value] : {std::pair{"readerUpdateAvailable", readerAvailable},
                                      std::pair{"readerShellUpdateRequired", readerShellRequired},
                                      std::pair{"editorUpdateAvailable", editorAvailable},
                                      std::pair{"editorShellUpdateRequired", editorShellRequired}}) {
        diagnostic += "\n\t ";
        diagnostic += name;
        diagnostic += value ? " 1" : " 0";
    }
    CoreLog(diagnostic);

    bool ended = false;
    if (readerShellRequired || editorShellRequired) {
        TriggerShellUpdateCheck(readerShellRequired ? readerAppcastUrl : editorAppcastUrl);
    } else if (!readerAvailable && !editorAvailable) {
        checkRunning = false;
    }
    // Work was asked for but none started (no usable link, no notes, a
    // refused appcast): nothing will end the check later, so it ends now.
    if (checkRunning && NothingRunning()) {
        FinishUpdateActivityLocked();
        ended = true;
    }
    if (userInitiatedCheck && !ended) PostUpdateStatus();
    if (webAppReplaced) PostJavascriptUpdated();
}

bool OVVersionManager::ProcessVersionSection(const Json::Value& reply, bool isReader, bool& shellUpdateRequired,
                                             std::string& shellAppcastUrl) {
    shellUpdateRequired = false;
    const Json::Value* section = JsonFind(reply, KindFor(isReader).section);
    if (section == nullptr || !section->isObject()) return false;

    const std::string& shell = shell_.shellVersion;
    std::string installed = isReader ? CurrentReaderVersion() : CurrentEditorVersion();
    const std::string version = StoredReplyText(*section, "version");
    const std::string minShellVersion = StoredReplyText(*section, "minShellVersion");
    const std::string signature = StoredReplyText(*section, "signature");
    const std::int64_t fileVersion = JsonGetInt64(*section, "fileVersion");
    const std::string releaseNotesUrl = JsonGetString(*section, "releaseNotesUrl");
    SetAvailableVersion(isReader, version);

    // A downloaded editor newer than what the server offers is withdrawn. The
    // pages reload only when there was one: the built-in editor is not
    // replaced by offering an older one.
    if (!isReader && CompareVersions(installed, version) >= 1) {
        const bool hadDownloadedEditor = !gUserPreferenceDelegate->GetString(kEditorKind.launchKey).empty();
        RemoveDownloadedBundle(false);
        installed = CurrentEditorVersion();
        if (hadDownloadedEditor) webAppReplaced = true;
    }

    const bool updateAvailable = CompareVersions(version, installed) > 0;
    const bool forced = !isReader && readerNeedsShellUpdate &&
                        CompareVersions(AvailableVersion(true), AvailableVersion(false)) > 0 &&
                        (updateAvailable || CompareVersions(installed, shell) == 0);
    if (!updateAvailable && !forced) return false;

    if (CompareVersions(version, shell) > 0 || forced) {
        shellUpdateRequired = CompareVersions(minShellVersion, shell) > 0;
        shellAppcastUrl = JsonGetString(*section, "shellAppcastUrl");
        NeedsShellFlag(isReader) = shellUpdateRequired;
        if (!shellUpdateRequired || forced) {
            DownloadJsUpdate(JsonGetString(*section, "downloadLink"), version, minShellVersion, releaseNotesUrl,
                             signature, fileVersion, isReader);
        } else {
            DownloadReleaseNotesOnly(releaseNotesUrl, isReader);
        }
        return true;
    }
    // The program's own web application is as new as the offer: back to it.
    RemoveDownloadedBundle(isReader);
    DownloadReleaseNotesOnly(releaseNotesUrl, isReader);
    editorUpdateReady = true;
    return true;
}

void OVVersionManager::TriggerShellUpdateCheck(const std::string& shellAppcastUrl) {
    // An address from the reply that may not be reached is a request that
    // found nothing.
    if (!IsAllowedServiceUrl(shellAppcastUrl, LoopbackHttpAllowed())) {
        shellUpdateReady = false;
        return;
    }
    // Set before the call, so that the check counts as running until the completion clears it. The
    // completion takes stateMutex, which the reply handler holds here, so running it inside the
    // call would deadlock.
    shellCheckRunning = true;
    DownloadShellUpdateIfAvailable(shellAppcastUrl, [this](bool const& readyToInstall) {
        shellUpdateReady = readyToInstall;
        shellCheckRunning = false;
        FinishUpdateActivity();
    });
}

void OVVersionManager::FinishUpdateActivity() {
    std::lock_guard<std::mutex> lock(stateMutex);
    FinishUpdateActivityLocked();
}

// The caller holds stateMutex and has cleared its own mark. With a reader bundle and editor notes
// under way, the first to finish returns at once because the other still counts; the second ends
// the check.
void OVVersionManager::FinishUpdateActivityLocked() {
    if (!NothingRunning()) return;
    checkRunning = false;
    PostUpdateStatus();
    // Makes the next launch load the release notes, once the program update is in place.
    if (shellUpdateReady) gUserPreferenceDelegate->SetBool(true, "showNotesAfterLaunch");
}

void OVVersionManager::PostUpdateMessage(const std::string& message) {
    if (message.empty()) return;
    Json::Value payload(Json::objectValue);
    payload["errorMsg"] = message;
    gNotificationDelegate->PostNotification(kShowUpdateMessageNotification, payload);
}

void OVVersionManager::ReportCheckFailure(const std::string& message) {
    PostUpdateMessage(message);
    checkRunning = false;
}

// The check itself goes on. Clearing the flag drops the failed-download message and the status
// posted right after the reply; FinishUpdateActivityLocked still posts when the work ends.
void OVVersionManager::HideCheckForUpdateModal() { userInitiatedCheck = false; }

void OVVersionManager::StartPeriodicCheck() {
    // CheckForUpdate calls back into this method, so the flag has to be set before the first check
    // or the two would recurse without end.
    if (periodicCheckStarted.exchange(true)) return;
    CheckForUpdate(false);
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (stopRequested_) return;
    nextCheckDeadline_ = std::chrono::steady_clock::now() + checkInterval_;
    // Created under timerMutex_, which the new thread needs first, so timerThread_ is assigned
    // before the loop begins.
    timerThread_ = std::thread([this] { RunPeriodicCheck(); });
}

void OVVersionManager::RunPeriodicCheck() {
    std::unique_lock<std::mutex> lock(timerMutex_);
    while (!stopRequested_) {
        if (std::chrono::steady_clock::now() >= nextCheckDeadline_) {
            // The check itself runs without the timer's lock, so a stop never
            // waits for it longer than it takes to send.
            lock.unlock();
            CheckForUpdate(false);
            lock.lock();
            // Counted from now rather than from the old deadline, so a late wake-up leads to one
            // check and not a burst of missed ones.
            nextCheckDeadline_ = std::chrono::steady_clock::now() + checkInterval_;
            continue;
        }
        // The predicate ignores spurious wake-ups and returns early only for a stop.
        timerCondition_.wait_until(lock, nextCheckDeadline_, [this] { return stopRequested_; });
    }
}

// Can be called repeatedly: the first call moves the thread out, later ones find nothing to join.
// The join happens after the lock is released, because the loop needs timerMutex_ to see
// stopRequested_.
void OVVersionManager::StopPeriodicCheck() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        stopRequested_ = true;
        timerCondition_.notify_all();
        thread = std::move(timerThread_);
    }
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    // Still joinable only when the timer thread itself makes the call; it cannot join itself, and
    // destroying a joinable std::thread terminates the process.
    if (thread.joinable()) thread.detach();
}

void OVVersionManager::PostUpdateStatus() { gNotificationDelegate->PostNotification(kShowUpdateStatusNotification); }

void OVVersionManager::PostJavascriptUpdated() {
    gNotificationDelegate->PostNotification(kJavascriptUpdatedNotification);
}

void OVVersionManager::PostReleaseNotesChanged() {
    gNotificationDelegate->PostNotification(kShowReleaseNotesNotification);
}

// A bundle that needs a newer program is not reported ready on its own: with editorUpdateReady and
// editorNeedsShellUpdate both true, the answer stays false until shellUpdateReady is true.
bool OVVersionManager::IsEditorUpdateReady() {
    return editorUpdateReady && (shellUpdateReady || !editorNeedsShellUpdate);
}

bool OVVersionManager::IsReaderUpdateReady() {
    return readerUpdateReady && (shellUpdateReady || !readerNeedsShellUpdate);
}

void OVVersionManager::ClearUpdateReady(bool isReader) { ReadyFlag(isReader) = false; }

void OVVersionManager::InstallShellUpdateAndShowNotes() {
    gUserPreferenceDelegate->SetString("true", "showNotesAfterLaunch");
    InstallShellUpdate();
}
