// The page's announcement and the start-up series that answers it, the
// veradure and menu lists the page pushes, its state reports, and the
// preference, update and news messages that reach it later.
#include "App/MacDocument.h"

#include "App/DocumentSurroundings.h"
#include "App/MacAppServices.h"
#include "App/PageRequests.h"
#include "App/PreferenceManager.h"
#include "Bridges/AutoBackupManagerBridge.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Util/JsonUtils.h"
#include "WebBridge/MessageNames.h"
#include "WebBridge/MessagePayloads.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"
#include "kit/UserDefaults.h"

namespace {

// How long after the page's announcement webAppIsInitialized waits before it calls
// updateSyncProject.
constexpr std::chrono::milliseconds kSyncRefreshDelay{300};

std::string Flag(bool value) { return value ? "1" : "0"; }

// The length the page measures: UTF-16 code units (two for a code point
// above U+FFFF).
std::size_t Utf16Length(const std::string& text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of the form 10xxxxxx continue a code point and are not counted. "é" is C3 A9 and
        // gives 1; a code point such as F0 9F 98 80 gives 1 here and 1 more on the next line, so
        // 2.
        if ((byte & 0xC0) != 0x80) ++units;  // each code point starts here
        if (byte >= 0xF0) ++units;           // four bytes: a surrogate pair
    }
    return units;
}

}  // namespace

MacAppServices* MacDocument::appServices() const {
    // Null once the surroundings are gone, so callers check it each time. The pointer is borrowed:
    // the shared pointer that led to it ends with this method, so use it at once and do not store
    // it.
    const std::shared_ptr<DocumentSurroundings> around = surroundings();
    return around ? &around->services() : nullptr;
}

void MacDocument::sendToPage(std::string_view name, std::string_view data) { SendToPage(*this, name, data); }

// ---- The announcement and the start-up series

void MacDocument::webAppIsInitialized() {
    // Logged before the flags change, so the line shows the state the announcement found;
    // reactIsInitialized = 1 here means the page has announced itself before.
    kit::Log("MacDocument: webAppIsInitialized isFileLoaded = " + Flag(isFileLoaded_) + ", isFileSelected = " +
             Flag(isFileSelected_) + ", reactIsInitialized = " + Flag(reactIsInitialized_) +
             "; Trace: nativeBroadcast:INITIALIZED");
    // Must be set before sendInitialData, which returns at once while it is false.
    reactIsInitialized_ = true;
    // A page that has just announced itself has not been given the document yet, so the next send
    // has to be a first one and not an update.
    initialVeradureDataSent_ = false;
    kit::Log("webAppIsInitialized: calling sendInitialData");
    sendInitialData();
    // The window may close during the wait. The weak pointer covers a document that is gone, and
    // cleanupComplete_ one that still exists but has been taken down.
    kit::MainQueue::shared()->postDelayed(kSyncRefreshDelay, [weak = weakSelf()] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) self->updateSyncProject(true);
    });
}

void MacDocument::sendInitialData() {
    if (!reactIsInitialized_) return;
    sendToPage(OutgoingMessage::kEnableSentryLog);
    // Preferences go out ahead of the document, and so does the data server's address further
    // down, so the page has both when the content arrives.
    preferenceUpdateRequired();

    std::string_view message;
    std::string payload;
    if (!isFileSelected_) {
        const std::shared_ptr<DocumentSurroundings> around = surroundings();
        message = OutgoingMessage::kWelcomeUpdateAll;
        // Without surroundings the page still gets a welcome message, with an empty object as its
        // data.
        payload = Base64TextPayload(around ? around->allWelcomeData() : std::string("{}"));
    } else {
        const std::string json = jsonData_.value_or("");
        MacAppServices* services = appServices();
        // The order of these tests matters. The V2 and standard formats have one message each,
        // used for first and later sends alike; only other data tells a first send from an update,
        // and only a first send tells an opened example from an ordinary file.
        if (dataIsV2_) {
            message = OutgoingMessage::kV2DataFromNative;
        } else if (dataIsStandardFormat_) {
            message = OutgoingMessage::kStandardDataFromNative;
        } else if (initialVeradureDataSent_) {
            message = OutgoingMessage::kDataUpdateFromNative;
        } else if (!didOpenExample_) {
            message = OutgoingMessage::kDataFromNative;
        } else if (services && services->editorVersionSupportsNewSampleFormat()) {
            // An opened example goes out under the sample message only when the services say the
            // editor knows that format; otherwise, or without services, it is sent like an
            // ordinary file.
            message = OutgoingMessage::kSampleDataFromNative;
        } else {
            message = OutgoingMessage::kDataFromNative;
        }
        payload = Base64TextPayload(json);
        // Set for all file formats but not for the welcome data, so a file later read into the
        // welcome window still goes out as a first send.
        initialVeradureDataSent_ = true;
    }
    sendDataServerUrl();
    sendToPage(message, payload);
    // This and the release notes are posted to the main queue instead of sent here, so they do not
    // go out in step with the tutorial messages below, which are sent directly.
    showUpdateStatus();
    if (MacAppServices* services = appServices(); services && services->shouldShowReleaseNotes()) showReleaseNotes();
    completedTutorialStepsChanged();
    setTutorialSilenced();
}

void MacDocument::webAppSampleLoaded() {
    kit::Log("MacDocument: webAppSampleLoaded");
    // Repeats the whole series, preferences and server address included, not just the document's
    // data.
    sendInitialData();
}

// ---- Pushes

void MacDocument::webAppPushedData(const Json::Value& message) {
    // Set for read-only files too. The rest of a push falls in two parts: the content, counts and
    // attachments are skipped for a read-only file, while the lists and menus below are refreshed
    // either way.
    setIsFileLoaded(true);
    if (!isFileReadOnly_) {
        std::optional<std::string> json = TextField(message, "json");
        // The checks protect a file already on disk. A draft or a document without a file has
        // nothing to back up, so an empty push is stored there as empty text.
        if (fileURL() && !isDraft()) {
            const std::shared_ptr<DocumentSurroundings> around = surroundings();
            AutoBackupManagerBridge* backups = around ? around->backupManager() : nullptr;
            if (!json || json->empty()) {
                // Never an empty veradure over a saved file: the file is kept instead.
                kit::Log("MacDocument: the page pushed no veradure; keeping a special backup of the file");
                if (backups) backups->saveSpecialBackupOfFile(*fileURL());
                // Leaves the whole push aside: the undo counts, change count, type lists and menus
                // also stay as they were.
                return;
            }
            // The stored length is halved rounding down and the test is strict: with 1000 units
            // stored, 499 triggers a backup and 500 does not. This has to run before storeJsonData
            // replaces the text it compares with.
            if (jsonData_ && Utf16Length(*json) < (Utf16Length(*jsonData_) >> 1)) {
                kit::Log("MacDocument: the veradure shrank below half its size; keeping a special backup of the file");
                // Unlike the empty case there is no return: the shorter text is accepted and
                // stored, and the backup keeps what the file held.
                if (backups) backups->saveSpecialBackupOfFile(*fileURL());
            }
        }
        undoCount_ = JsonGetInt(message, "undoCount");
        redoCount_ = JsonGetInt(message, "redoCount");
        storeJsonData(std::move(json).value_or(std::string()), false, false);
        const std::string action = JsonGetString(message, "actionType");
        // Undo and redo are reported as such, so that stepping back through changes is not counted
        // as new editing. Any other action, or none, counts as a new change.
        updateChangeCount(action == "undoRedo:UNDO"   ? kit::ChangeType::Undone
                          : action == "undoRedo:REDO" ? kit::ChangeType::Redone
                                                      : kit::ChangeType::Done);
        // When the message has no such list the archive is not told anything. Entries that are not
        // strings are passed over.
        if (const std::optional<Json::Value> attachments = ListField(message, "attachments")) {
            std::vector<std::string> fileIds;
            for (const Json::Value& id : *attachments) {
                if (id.isString()) fileIds.push_back(id.asString());
            }
            if (veradureArchiver_) veradureArchiver_->updateWithAttachmentList(fileIds);
        }
    }
    // A list missing from the message clears the stored one to a null value instead of keeping the
    // last. The menu updates below read these fields, so they have to come after.
    typeList_ = ListField(message, "types").value_or(Json::Value());
    mindmapList_ = ListField(message, "mindmaps").value_or(Json::Value());
    enabledAddTypes_ = ListField(message, "enabledAddTypes").value_or(Json::Value());
    webAppPushedSyncConfig(message);
    // Overwritten with each full push, whether or not the message names it; webAppStateChanged
    // changes it only when the field is there.
    storeRelativePaths_ = JsonGetBool(message, "storeRelativePaths");
    updateTypeMenus();
    updateMindmapMenu();
    updateFontPercentageMenu(NumberOrDecimalTextField(message, "fontPercentage"));
    updateInspectorBehavior(TextField(message, "inspectorBehavior"), TextField(message, "rightPanelMode"));
}

// Copies the page's report into fields that describe its current selection and panels. Nothing
// here touches the document's content or change count, so a report alone does not mark the
// document as edited.
bool MacDocument::webAppStateChanged(const Json::Value& message) {
    isInspectorOpen_ = JsonGetBool(message, "isInspectorOpen");
    isSyncOpen_ = JsonGetBool(message, "isSyncOpen");
    isNarrativeDisabled_ = JsonGetBool(message, "isNarrativeDisabled");
    selectedItemsShareParent_ = JsonGetBool(message, "selectedItemsShareParent");
    selectedItemsShareNarrativeParent_ = JsonGetBool(message, "selectedItemsShareNarrativeParent");
    selectedItemsAreUnlocked_ = JsonGetBool(message, "selectedItemsAreUnlocked");
    selectedItemsCanRemoveFromView_ = JsonGetBool(message, "selectedItemsCanRemoveFromView");
    activeViewIsPrintable_ = JsonGetBool(message, "activeViewIsPrintable");
    selectedItemCount_ = JsonGetInt64(message, "selectedItemCount");
    selectedMarkerCount_ = JsonGetInt64(message, "selectedMarkerCount");
    openViewCount_ = JsonGetInt64(message, "openViewCount");
    activeViewType_ = TextField(message, "activeViewType");
    updateFontPercentageMenu(NumberOrDecimalTextField(message, "fontPercentage"));
    // A state report may leave this field out, and then the value from the last push has to stand.
    if (JsonFind(message, "storeRelativePaths")) storeRelativePaths_ = JsonGetBool(message, "storeRelativePaths");
    return true;
}

bool MacDocument::webPreferencesChanged(const Json::Value& message) {
    if (const std::shared_ptr<DocumentSurroundings> around = surroundings()) {
        if (std::shared_ptr<PreferenceManager> preferences = around->services().preferenceManager()) {
            // The new preferences are handed over before the windows are refreshed, so that each
            // window draws from the changed values. The loop covers all open documents, since
            // preferences belong to the program and not to the window that sent them.
            preferences->preferencesUpdated(message);
        }
        for (const std::shared_ptr<MacDocument>& window : around->openDocuments()) window->updateWindowAppearance();
    }
    return true;
}

bool MacDocument::webAppUpdatedAddTypes(const std::optional<Json::Value>& enabledAddTypes) {
    // The page sends the whole list each time, so it replaces the old one; no list clears it. The
    // stored value must change before updateTypeMenus runs.
    enabledAddTypes_ = enabledAddTypes.value_or(Json::Value());
    updateTypeMenus();
    return true;
}

bool MacDocument::webAppUpdatedTypes(const std::optional<Json::Value>& types) {
    typeList_ = types.value_or(Json::Value());
    updateTypeMenus();
    return true;
}

bool MacDocument::webAppUpdatedMindmaps(const std::optional<Json::Value>& mindmaps) {
    mindmapList_ = mindmaps.value_or(Json::Value());
    updateMindmapMenu();
    return true;
}

bool MacDocument::webAppUpdatedFontPercentage(std::optional<double> fontPercentage) {
    updateFontPercentageMenu(fontPercentage);
    return true;
}

bool MacDocument::webAppUpdatedInspectorBehavior(const Text& inspectorBehavior, const Text& rightPanelMode) {
    updateInspectorBehavior(inspectorBehavior, rightPanelMode);
    return true;
}

bool MacDocument::webAppFocusIsEditableChanged(bool isEditable) {
    // Read by executeTextActionSelector to choose between the web view and the page.
    focusedFieldIsEditable_ = isEditable;
    return true;
}

bool MacDocument::webAppModalOpened() {
    isModalOpen_ = true;
    return true;
}

bool MacDocument::webAppModalClosed() {
    isModalOpen_ = false;
    return true;
}

bool MacDocument::webAppUpdateModalClosed() {
    isModalOpen_ = false;
    // The modal flag is this document's own, but the update check belongs to the shared services,
    // which have to be told separately that its dialog is gone.
    if (MacAppServices* services = appServices()) services->hideCheckForLicensedUpdateModal();
    return true;
}

// ---- Updates and news asked for by the page

bool MacDocument::webAppCheckForUpdate() {
    if (MacAppServices* services = appServices()) services->initiateCheckForLicensedUpdate();
    return true;
}

bool MacDocument::webAppCheckForLicensedUpdate() { return webAppCheckForUpdate(); }

bool MacDocument::webAppDownloadUpdate() { return true; }

bool MacDocument::webAppInstallUpdate() {
    if (MacAppServices* services = appServices()) services->installUpdate();
    return true;
}

bool MacDocument::webAppReleaseNotesRead() {
    if (MacAppServices* services = appServices()) services->markReleaseNotesRead();
    return true;
}

bool MacDocument::webAppRetrieveWebsiteUpdates() {
    // Even with no delay this runs from the queue, so the page's request is answered before the
    // retrieval begins.
    kit::MainQueue::shared()->postDelayed(std::chrono::milliseconds(0), [weak = weakSelf()] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) self->webAppRetrieveWebsiteUpdatesNow();
    });
    return true;
}

void MacDocument::webAppRetrieveWebsiteUpdatesNow() {
    if (MacAppServices* services = appServices()) services->retrieveWebsiteUpdates();
}

// ---- What follows notices and other Parts

void MacDocument::webServerDidRestart(unsigned) {
    // Before the announcement there is no page to tell, and sendInitialData will send the address
    // then. The restart's own argument is not used: the address is asked for afresh.
    if (reactIsInitialized_) sendDataServerUrl();
}

void MacDocument::sendDataServerUrl() {
    MacAppServices* services = appServices();
    // Without services an empty address is sent, so the message goes out either way.
    sendToPage(OutgoingMessage::kSetFontServerUrl, Base64TextPayload(services ? services->dataServerUrl() : ""));
}

void MacDocument::preferenceUpdateRequired() {
    // May be called at any time; a call before the announcement is dropped without loss, because
    // sendInitialData calls this again.
    if (!reactIsInitialized_) return;
    MacAppServices* services = appServices();
    sendToPage(OutgoingMessage::kPreferenceDataFromNative,
               Base64JsonPayload(services ? services->preferencesDictionary() : Json::Value(Json::objectValue)));
}

void MacDocument::showUpdateStatus() {
    MacAppServices* services = appServices();
    // The details are read now and sent later, so the page gets the state as it was at this call.
    // The task holds only the text and a weak pointer, and sends nothing once the document is gone
    // or cleaned up.
    const std::string details = services ? services->updateDetails() : std::string();
    kit::MainQueue::shared()->post([weak = weakSelf(), details] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) {
            self->sendToPage(OutgoingMessage::kCheckForLicensedUpdateResponse, details);
        }
    });
}

void MacDocument::showReleaseNotes() {
    MacAppServices* services = appServices();
    const std::string notes = services ? services->releaseNotesBase64() : std::string();
    kit::MainQueue::shared()->post([weak = weakSelf(), notes] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) {
            self->sendToPage(OutgoingMessage::kShowReleaseNotes, notes);
        }
    });
}

void MacDocument::showWebsiteUpdatesResponse(const std::string& response) {
    Json::Value answer(Json::objectValue);
    answer["response"] = response;
    // Encoded before posting so that the task carries one finished string. The response travels as
    // the "response" member of an object, not as bare text.
    const std::string payload = Base64JsonPayload(answer);
    kit::MainQueue::shared()->post([weak = weakSelf(), payload] {
        if (auto self = weak.lock(); self && !self->cleanupComplete_) {
            self->sendToPage(OutgoingMessage::kWebsiteUpdatesResponse, payload);
        }
    });
}

void MacDocument::showUpdateMessage(const std::string& message) { showAlertWithMessage(message, nullptr); }

void MacDocument::completedTutorialStepsChanged() {
    if (!reactIsInitialized_) return;
    // When no steps have been stored the page gets an empty text, not silence.
    const std::string steps =
        kit::UserDefaults::standard()->stringForKey(std::string(kCompletedTutorialStepsKey)).value_or("");
    sendToPage(OutgoingMessage::kSetCompletedTutorialSteps, Base64TextPayload(steps));
}

void MacDocument::setTutorialSilenced() {
    // Only the silenced state is ever sent; when the setting is false or absent the page hears
    // nothing.
    if (!reactIsInitialized_ || !kit::UserDefaults::standard()->boolForKey(std::string(kTutorialSilencedKey))) return;
    sendToPage(OutgoingMessage::kSetTutorialSilenced);
}
