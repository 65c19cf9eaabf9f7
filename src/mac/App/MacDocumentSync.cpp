// The window's part in syncing with a Scrivener project or the Ulysses
// library: the settings the page pushes, which bridge the window holds
// (current or legacy by the editor's version), reading the project again and
// sending it to the page, choosing a project, writing the page's changes
// with their progress and result, and the timers that refresh the data.
//
// Timers and the bridges' callbacks hold the window weakly and check that it
// is still open: a window closed before they fire is left alone.
#include "App/MacDocument.h"

#include <chrono>
#include <filesystem>

#include "App/AlertTexts.h"
#include "App/DocumentSurroundings.h"
#include "App/MacAppServices.h"
#include "App/PageRequests.h"
#include "Bridges/LegacyScrivenerBridge.h"
#include "Bridges/LegacyUlyssesBridge.h"
#include "Bridges/ScrivenerBridge.h"
#include "Bridges/UlyssesBridge.h"
#include "Foundation/FileManagerExtensions.h"
#include "Sync/Scrivener/ScrivenerProject.h"
#include "Util/JsonUtils.h"
#include "WebBridge/MessageNames.h"
#include "WebBridge/MessagePayloads.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"

namespace {

using namespace std::chrono_literals;

// Keeps the page's view of an external writing project in step with the source. Settings pushed by
// the page are stored first and then run through updateSyncProject, which reads a Scrivener file
// directly or asks the Ulysses bridge for a tree that comes back later through a handler. The
// stored path, the last modification time and the missing-file flag decide whether the page hears
// anything. Changes travel the other way through updateExternalSyncRepresentation, which needs a
// bridge that an earlier refresh or request has already set up.
constexpr auto kBecameMainRefreshDelay = 3000ms;
constexpr auto kScheduledRefreshDelay = 500ms;

// Why a chosen project could not be read, as far as the window can tell.
const char* UnreadableProjectText(const std::string& path) {
    // file_size reports failure through ec and then returns the largest uintmax_t. Without the
    // test of ec, a file that is gone would be taken for one that is too large.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return !ec && size > scrivener::maximumProjectFileBytes() ? AlertText::kScrivenerTooLarge : AlertText::kScrivenerUnreadable;
}

// Answers false once the surroundings are gone, so the callers then fall back to the legacy
// bridges.
bool NewSyncFormat(const MacDocument& document) {
    const std::shared_ptr<DocumentSurroundings> around = document.surroundings();
    return around && around->services().editorVersionSupportsNewSyncFormat();
}

}  // namespace

void MacDocument::webAppPushedSyncConfig(const Json::Value& message) {
    // For a read-only file the whole message is dropped and the stored settings stay as they are.
    if (isFileReadOnly_) return;
    // The switch and the application are stored before the path or folders, because the setters
    // below may start updateSyncProject at once and it tests both.
    syncEnabled_ = JsonGetBool(message, "syncEnabled");
    syncApplication_ = TextField(message, "syncApplication").value_or("");
    if (syncApplication_ == kSyncScrivener) {
        updateSyncPathIfRequired(TextField(message, "syncPath"));
    } else if (syncApplication_ == kSyncUlysses) {
        updateSyncRootFoldersIfRequired(TextField(message, "syncRootFolders"));
    }
}

namespace {

// One rule for both settings: a new value, or the same after the page asked
// for a reload, reads the source again; a value that goes does too.
void UpdateSyncSettingIfRequired(MacDocument& document, std::optional<std::string>& stored, bool& reloadRequired,
                                 const std::optional<std::string>& value) {
    // Pushing "/a" twice reads it once: the second push finds it stored and returns. If
    // reloadRequired was set in between, the same "/a" is read again and the flag is cleared, so a
    // third push is quiet.
    if (value) {
        if (!reloadRequired && stored == value) {
            reloadRequired = false;
            return;
        }
        // The new value must be stored before the refresh, which takes the path or folders from
        // the member that this reference stands for.
        stored = value;
        document.updateSyncProject(true);
    } else if (stored) {
        stored.reset();
        document.updateSyncProject(true);
    }
    reloadRequired = false;
}

}  // namespace

void MacDocument::updateSyncPathIfRequired(const std::optional<std::string>& path) {
    UpdateSyncSettingIfRequired(*this, syncPath_, syncReloadRequired_, path);
}

void MacDocument::updateSyncRootFoldersIfRequired(const std::optional<std::string>& rootFolders) {
    UpdateSyncSettingIfRequired(*this, syncRootFolders_, syncReloadRequired_, rootFolders);
}

// Refreshes the page from the current source. With force false, a Scrivener file whose
// modification time has not moved is not read again; the Ulysses branch makes its request whatever
// force says.
void MacDocument::updateSyncProject(bool force) {
    if (!syncEnabled_) return;
    if (syncApplication_ == kSyncScrivener) {
        if (!syncPath_) return;
        // Taken before the file is looked for, so the window holds a bridge for this path even
        // while the file is missing.
        ScrivenerBridgeProtocol& bridge = configureScrivenerBridgeForSyncPath();
        std::error_code ec;
        // The overload with ec does not throw and gives false on an error, so a path that can't be
        // examined counts as missing.
        if (!std::filesystem::exists(*syncPath_, ec)) {
            // The flag keeps the notice to one for each disappearance: later refreshes stay silent
            // until the file has been seen again.
            if (!syncFileMissing_) SendToPage(*this, OutgoingMessage::kSyncFileMissing);
            syncFileMissing_ = true;
            return;
        }
        syncFileMissing_ = false;
        const double modified = lastModificationTimestampForPath(*syncPath_);
        // Example: with 100 recorded and 100 on disk an unforced call ends here, while 101 on disk
        // or a forced call goes on to read.
        if (modified == lastSyncModifiedTs_ && !force) return;
        lastSyncModifiedTs_ = modified;
        const std::string representation = ToStdString(bridge.readProject());
        // An empty representation means there is nothing to show, and the page keeps the data it
        // has.
        if (representation.empty()) return;
        Json::Value data(Json::objectValue);
        data["syncRep"] = representation;
        data["isScrivener2"] = bridge.isVersion2Project();
        SendToPage(*this, OutgoingMessage::kSyncDataFromNative, Base64JsonPayload(data));
    } else if (syncApplication_ == kSyncUlysses) {
        if (!syncRootFolders_) return;
        // Nothing is sent from here. The answer arrives in the second handler given to the bridge
        // in configureUlyssesBridge.
        configureUlyssesBridge().requestManuscriptTreeUpdate();
    }
}

bool MacDocument::webAppSyncReloadRequired() {
    // The flag stays set after the refresh below, so the next settings the page pushes are read
    // again even if they are unchanged.
    syncReloadRequired_ = true;
    updateSyncProject(true);
    return true;
}

std::unique_ptr<ScrivenerBridgeProtocol> MacDocument::createModernOrLegacyScrivenerBridgeWithPath(
    const std::string& path) {
    // The legacy bridge gets just the path. The current one also gets a callback that forces a
    // refresh.
    if (!NewSyncFormat(*this)) return std::make_unique<LegacyScrivenerBridge>(path);
    // The project changed on disk: read it again.
    return std::make_unique<ScrivenerBridge>(
        path, OnLiveWindow(weakSelf(), [](MacDocument& self) { self.updateSyncProject(true); }));
}

// Both kinds take the same four handlers in the same order, so callers work with the protocol and
// needn't know which one they hold.
std::unique_ptr<UlyssesBridgeProtocol> MacDocument::createModernOrLegacyUlyssesBridgeWithEntireTreeHandler(
    UlyssesTreeHandler entireTreeHandler, UlyssesTreeHandler manuscriptTreeHandler,
    UlyssesAuthHandler authRequestHandler, UlyssesAuthHandler authReceivedHandler) {
    if (NewSyncFormat(*this)) {
        return std::make_unique<UlyssesBridge>(std::move(entireTreeHandler), std::move(manuscriptTreeHandler),
                                               std::move(authRequestHandler), std::move(authReceivedHandler));
    }
    return std::make_unique<LegacyUlyssesBridge>(std::move(entireTreeHandler), std::move(manuscriptTreeHandler),
                                                 std::move(authRequestHandler), std::move(authReceivedHandler));
}

// Keeps the held bridge while its path matches and replaces it otherwise: holding "/a" with
// syncPath_ at "/b" makes a new one. The replacement destroys the old bridge, so don't keep the
// returned reference across a change of path. The editor's version is looked at just when a bridge
// is made.
ScrivenerBridgeProtocol& MacDocument::configureScrivenerBridgeForSyncPath() {
    const std::string path = syncPath_.value_or("");
    if (!scrivenerBridge_ || scrivenerBridge_->path() != PlatformString(path)) {
        scrivenerBridge_ = createModernOrLegacyScrivenerBridgeWithPath(path);
    }
    return *scrivenerBridge_;
}

UlyssesBridgeProtocol& MacDocument::configureUlyssesBridge() {
    if (!ulyssesBridge_) {
        // The document owns the bridge and the bridge owns these handlers. A strong pointer in
        // them would form a cycle and keep the window's object alive.
        const std::weak_ptr<MacDocument> weak = weakSelf();
        ulyssesBridge_ = createModernOrLegacyUlyssesBridgeWithEntireTreeHandler(
            OnLiveWindow(weak,
                         [](MacDocument& self, const std::optional<std::string>& tree) {
                             // A missing tree is sent as empty text, so the page still gets an
                             // answer to its request.
                             SendToPage(self, OutgoingMessage::kUlyssesTreeResult, Base64TextPayload(tree.value_or("")));
                         }),
            OnLiveWindow(weak,
                         [](MacDocument& self, const std::optional<std::string>& tree) {
                             // An empty or absent manuscript tree is treated like a missing
                             // Scrivener file, with the same flag limiting the notice to one until
                             // a tree arrives.
                             if (tree && !tree->empty()) {
                                 SendToPage(self, OutgoingMessage::kSyncDataFromNative, Base64TextPayload(*tree));
                                 self.syncFileMissing_ = false;
                                 return;
                             }
                             if (!self.syncFileMissing_) SendToPage(self, OutgoingMessage::kSyncFileMissing);
                             self.syncFileMissing_ = true;
                         }),
            OnLiveWindow(weak, [](MacDocument& self) { SendToPage(self, OutgoingMessage::kUlyssesAuthRequested); }),
            OnLiveWindow(weak, [](MacDocument& self) { SendToPage(self, OutgoingMessage::kUlyssesAuthReceived); }));
    }
    // The folders are compared on each call, since the bridge outlives changes to them. They are
    // handed over just when they differ, and cleared when the setting has gone.
    if (syncRootFolders_) {
        if (ulyssesBridge_->rootFolders() != syncRootFolders_) ulyssesBridge_->setRootFolders(syncRootFolders_);
    } else if (ulyssesBridge_->rootFolders()) {
        ulyssesBridge_->setRootFolders(std::nullopt);
    }
    return *ulyssesBridge_;
}

bool MacDocument::webAppBrowseForSync() {
    // The call returns before a project is picked. The choice comes later in the handler, and an
    // empty list leaves the page untold.
    runOpenPanel(FilePanel::ChooseScrivenerProject,
                 OnLiveWindow(weakSelf(), [](MacDocument& self, const std::vector<std::string>& paths) {
                     if (!paths.empty()) self.syncBrowsePathChosen(paths.front());
                 }));
    return true;
}

void MacDocument::syncBrowsePathChosen(const std::string& path) {
    // A bridge of its own: the window's settings change only when the page
    // confirms the project.
    const std::unique_ptr<ScrivenerBridgeProtocol> bridge = createModernOrLegacyScrivenerBridgeWithPath(path);
    // The read also serves as the check of the choice: an empty result shows an alert and sends
    // nothing to the page.
    const std::string representation = ToStdString(bridge->readProject());
    if (representation.empty()) {
        showAlertWithMessage(UnreadableProjectText(path), nullptr);
        return;
    }
    Json::Value data(Json::objectValue);
    data["path"] = path;
    data["externalRep"] = representation;
    data["isScrivener2"] = bridge->isVersion2Project();
    SendToPage(*this, OutgoingMessage::kSyncBrowseResult, Base64JsonPayload(data));
}

bool MacDocument::webAppRequestUlyssesTree() {
    configureUlyssesBridge().requestEntireTreeUpdate();
    return true;
}

void MacDocument::webAppUpdateExternalRep(const Text& representation, const Text& ignoredIds,
                                          const Text& narrativeFolderId, const Text& changedContentIds) {
    // Without a representation there is nothing to write; the other three values may be absent and
    // are passed on as they are.
    if (!representation) return;
    updateExternalSyncRepresentation(*representation, ignoredIds, narrativeFolderId, changedContentIds);
}

void MacDocument::updateExternalSyncRepresentation(const std::string& representation, const Text& ignoredIds,
                                                   const Text& narrativeFolderId, const Text& changedContentIds) {
    if (!syncEnabled_) return;
    const std::weak_ptr<MacDocument> weak = weakSelf();
    auto sendResult = OnLiveWindow(weak, [](MacDocument& self, const PlatformString& result) {
        SendToPage(self, OutgoingMessage::kExternalSyncUpdateResult, Base64TextPayload(ToStdString(result)));
    });
    if (syncApplication_ == kSyncScrivener) {
        // Writes go to the bridge already held, and just when it still points at the configured
        // path. If the bridge holds "/a" and the setting is now "/b", edits made for "/a" must not
        // land in "/b", so nothing is written.
        if (!scrivenerBridge_ || !syncPath_ || scrivenerBridge_->path() != PlatformString(*syncPath_)) {
            kit::Log("updateExternalSyncRepresentation blocked because project path has changed");
            return;
        }
        scrivenerBridge_->updateProjectWithRepresentation(representation, ignoredIds, narrativeFolderId,
                                                          changedContentIds, sendResult);
    } else if (syncApplication_ == kSyncUlysses) {
        if (!ulyssesBridge_) return;
        ulyssesBridge_->updateProjectWithRepresentation(
            representation, ignoredIds,
            OnLiveWindow(weak,
                         [](MacDocument& self, const PlatformString& label, double fraction) {
                             Json::Value data(Json::objectValue);
                             data["action"] = ToStdString(label);
                             data["percent"] = fraction;
                             SendToPage(self, OutgoingMessage::kExternalSyncUpdateProgress, Base64JsonPayload(data));
                         }),
            sendResult);
    }
}

void MacDocument::showSyncProjectChanged() { SendToPage(*this, OutgoingMessage::kSyncFileChangedAfterSyncPressed); }

void MacDocument::windowDidBecomeMain() {
    // Looks at once and again after three seconds, which catches a change that reaches the disk
    // shortly after the switch. Both are unforced, so an unchanged Scrivener file is not read
    // again.
    updateSyncProject(false);
    kit::MainQueue::shared()->postDelayed(
        kBecameMainRefreshDelay, OnLiveWindow(weakSelf(), [](MacDocument& self) { self.updateSyncProject(false); }));
    refreshMenusAsMainWindow();
}

void MacDocument::scheduleSyncProjectUpdate() {
    const std::shared_ptr<kit::MainQueue> queue = kit::MainQueue::shared();
    // Restarts the wait, so a burst of calls gives one refresh: calls at 0, 200 and 400 ms lead to
    // a single one at about 900 ms.
    if (scheduledSyncUpdate_ != 0) queue->cancel(scheduledSyncUpdate_);
    scheduledSyncUpdate_ = queue->postDelayed(kScheduledRefreshDelay, OnLiveWindow(weakSelf(), [](MacDocument& self) {
                                                  // Zero stands for no pending timer. It is reset
                                                  // first, so a later call doesn't try to cancel a
                                                  // timer that has already run.
                                                  self.scheduledSyncUpdate_ = 0;
                                                  self.updateSyncProject(false);
                                              }));
}

void MacDocument::updateSyncProjectNow() { updateSyncProject(false); }

// Compares the file with the time updateSyncProject last recorded, not with its content. Without a
// path the answer is false.
bool MacDocument::isSyncProjectUpToDate() const {
    return syncPath_ && lastModificationTimestampForPath(*syncPath_) == lastSyncModifiedTs_;
}

void MacDocument::setUlyssesRootFolders(const std::optional<std::string>& rootFolders) {
    // Equal folders cause no work. Unlike folders pushed by the page, this route neither looks at
    // syncReloadRequired_ nor clears it.
    if (rootFolders == syncRootFolders_) return;
    syncRootFolders_ = rootFolders;
    updateSyncProject(true);
}

// Part of the window's tear-down. The pending refresh is cancelled before the bridges go, because
// running it could set one up again.
void MacDocument::releaseSyncBridges() {
    if (scheduledSyncUpdate_ != 0) kit::MainQueue::shared()->cancel(scheduledSyncUpdate_);
    scheduledSyncUpdate_ = 0;
    scrivenerBridge_.reset();
    ulyssesBridge_.reset();
}
