/*
 * Receives JSON messages posted by script in a web view, finds the text under "msg" in one fixed
 * table, and runs the one or two handlers listed there. Most handlers pull typed fields out of the
 * message and pass them to a weakly held delegate; the others log, write user defaults, post
 * analytics bodies, gather print images or drop the message. Control enters at
 * userContentController, which checks the page's address and parses the text, and goes on to
 * handleMessageFromJavascriptApp, which picks the route and refreshes the menus afterwards.
 * Replies leave through sendMessageToJavascript, which evaluates a statement in the page. The web
 * view's callback holds a bare pointer to the handler, so cleanup() has to run before the object
 * is gone.
 */
#include "WebBridge/ScriptMessageHandler.h"

#include <utility>

#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "Util/StringUtils.h"
#include "WebBridge/AnalyticsPoster.h"
#include "WebBridge/MessageNames.h"
#include "WebBridge/MessagePayloads.h"
#include "WebBridge/PreferenceKeys.h"
#include "WebBridge/PrintImageGathering.h"
#include "WebBridge/ScriptText.h"
#include "kit/Application.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"

using Bytes = ScriptMessageHandlerDelegate::Bytes;
using Text = ScriptMessageHandlerDelegate::Text;

namespace {

// A value as a log line shows it: a text as itself, no value as "(null)",
// anything else as compact JSON.
std::string Describe(const Json::Value* value) {
    // A null pointer means that no value was found; it has to be ruled out before the dereferences
    // below.
    if (value == nullptr) {
        return "(null)";
    }
    // Texts are taken out before the JSON step, which would put quotes around them: the text abc
    // is logged as abc, while the number 7 goes on to the last line.
    if (value->isString()) {
        return value->asString();
    }
    return CompactJsonText(*value);
}

// Script messages are taken only from the application's own pages.
bool IsApplicationPage(const std::string& uri) {
    return StartsWithIgnoreCase(uri, "ostrelapp://editor/") || StartsWithIgnoreCase(uri, "ostrelapp://reader/");
}

}  // namespace

// --- the handlers ----------------------------------------------------------------

struct ScriptMessageHandler::Handlers {
    using Handler = void (*)(ScriptMessageHandler&, const Json::Value&);

    // Runs `call` with the delegate when one is set.
    template <typename Call>
    static void WithDelegate(ScriptMessageHandler& self, Call call) {
        // The lock keeps the delegate alive until `call` returns. When the delegate is gone the
        // message is dropped without a log line. `call` runs before this function returns, which
        // is why the handlers' lambdas may capture their locals and the message by reference; a
        // `call` that was stored or posted for later would need copies.
        if (auto delegate = self.delegate_.lock()) {
            call(*delegate);
        }
    }

    // Needs no delegate, so page logs appear even when none is set. A message without "log" gives
    // "JS log: (null)". Its route is not marked as logged, so each such message makes one line
    // rather than two.
    static void consoleLog(ScriptMessageHandler&, const Json::Value& m) {
        kit::Log("JS log: " + Describe(JsonFind(m, "log")));
    }
    static void handleInitializedMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppIsInitialized(); });
    }
    static void handleOpenRecentFileMessage(ScriptMessageHandler& s, const Json::Value& m) {
        const Text path = TextField(m, "fullPath");
        // A missing path and an empty one are both dropped here. The first test also guards the
        // dereference in the lambda.
        if (path && !path->empty()) {
            WithDelegate(s, [&](auto& d) { d.webAppOpenVeradureAtPath(*path); });
        }
    }
    static void handleOpenExistingFileMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppShowOpenDialog(); });
    }
    static void handleOpenExampleFileMessage(ScriptMessageHandler& s, const Json::Value& m) {
        const Text name = TextField(m, "exampleName");
        if (name && !name->empty()) {
            // Unlike the texts, this is a plain bool: the delegate has no separate state by which
            // it could tell a missing field from a false one.
            const bool suppress = BoolField(m, "suppressTutorial");
            WithDelegate(s, [&](auto& d) { d.webAppOpenExampleVeradure(*name, suppress); });
        }
    }
    static void handleFileCreatedMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppFileCreated(); });
    }
    // The whole message is handed over, "msg" included, not a single field of it. The sync
    // configuration, app state and preferences handlers do the same, so a delegate method behind
    // any of these has to pick out its own fields.
    static void handlePushedDataMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppPushedData(m); });
    }
    static void handleMajorDataErrorMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppMajorDataError(); });
    }
    static void handlePushedSyncConfigMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppPushedSyncConfig(m); });
    }
    // Both fields go on as optional texts with no check here, so the delegate method has to cope
    // with either being absent. The same holds for the other handlers that pass TextField results
    // straight through.
    static void handleSaveCustomTemplateData(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppSaveCustomTemplateData(TextField(m, "json"), TextField(m, "name")); });
    }
    static void handleRequestCustomTemplateIndex(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppRequestCustomTemplateIndex(); });
    }
    static void handleRequestCustomTemplate(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppRequestCustomTemplateData(TextField(m, "name")); });
    }
    static void handleUpdateExternalSyncMessage(ScriptMessageHandler& s, const Json::Value& m) {
        // All four arguments have the same type, so the compiler will not notice two of them being
        // swapped; their order has to follow the delegate's declaration.
        WithDelegate(s, [&](auto& d) {
            d.webAppUpdateExternalRep(TextField(m, "syncExternalRepresentation"), TextField(m, "ignoredIds"),
                                      TextField(m, "narrativeFolderId"), TextField(m, "changedContentIds"));
        });
    }
    static void handleUpdateMenusMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppUpdatedAddTypes(ListField(m, "enabledAddTypes")); });
    }
    static void handleUpdateFontPercentageMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppUpdatedFontPercentage(NumberOrDecimalTextField(m, "fontPercentage")); });
    }
    static void handleUpdateInspectorBehaviorMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) {
            d.webAppUpdatedInspectorBehavior(TextField(m, "inspectorBehavior"), TextField(m, "rightPanelMode"));
        });
    }
    static void handleAppStateChangeMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppStateChanged(m); });
    }
    static void handlePreferencesChangeMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webPreferencesChanged(m); });
    }
    static void handlePushedTypesMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppUpdatedTypes(ListField(m, "types")); });
    }
    static void handlePushedMindmapsMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppUpdatedMindmaps(ListField(m, "mindmaps")); });
    }
    static void handlePrintDataMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppPrintPdfData(BytesField(m, "pdfData"), ObjectField(m, "pageInfo")); });
    }
    static void handleRequestPrintImages(ScriptMessageHandler& s, const Json::Value& m);
    // Shared by seven routes: settings, preferences, backup, about, file version, sample and
    // update. The delegate learns that a modal opened, but not which one.
    static void handleModalOpened(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppModalOpened(); });
    }
    // Closes six of the seven modals that handleModalOpened announces; the update modal has its
    // own closing handler.
    static void handleModalClosed(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppModalClosed(); });
    }
    // File conflicts have their own pair of calls, so the delegate can tell this modal from those
    // reported through handleModalOpened, and gets no webAppModalOpened for it.
    static void handleFileConflictModalOpened(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppFileConflictModalOpened(); });
    }
    static void handleFileConflictModalClosed(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppFileConflictModalClosed(); });
    }
    // The update modal opens through handleModalOpened but closes here. The delegate therefore
    // sees webAppModalOpened followed by webAppUpdateModalClosed, with no webAppModalClosed in
    // between; code that pairs openings with closings has to count this call as the closing one.
    static void handleUpdateModalClosed(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppUpdateModalClosed(); });
    }
    static void handleEditModeEntered(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppEditModeEntered(); });
    }
    static void handleEditModeExited(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppEditModeExited(); });
    }
    static void handleBrowseSyncFolderMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppBrowseForSync(); });
    }
    static void handleRequestUlyssesTreeMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppRequestUlyssesTree(); });
    }
    static void handleSyncReloadRequiredMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppSyncReloadRequired(); });
    }
    static void handleBrowseToAddImageMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppBrowseToAddImageWithAttachmentId(TextField(m, "attachmentId")); });
    }
    static void handleBrowseToAddImageFromPhotosMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) {
            d.webAppBrowseToAddImageFromPhotosWithAttachmentId(TextField(m, "attachmentId"));
        });
    }
    static void handleBrowseToAddAttachmentMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppBrowseToAddAttachmentWithAttachmentId(TextField(m, "attachmentId")); });
    }
    static void handleBrowseToAddLinkMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppBrowseToAddLink(); });
    }
    static void handleBrowseToAddImageLinkMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppBrowseToAddImageLink(); });
    }
    static void handleOpenExternalLinkMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppOpenExternalLinkAtPath(TextField(m, "path")); });
    }
    static void handleOpenAttachmentMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppOpenAttachmentWithId(TextField(m, "attachmentId")); });
    }
    // "paths" is read as one text and passed on unsplit, unlike "urls" in
    // handleRequestPrintImages, which is a JSON list. Taking it apart is left to the delegate.
    static void handleConvertPathsToRelativeMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppConvertPathsToRelative(TextField(m, "paths")); });
    }
    static void handleConvertPathsToAbsoluteMessage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppConvertPathsToAbsolute(TextField(m, "paths")); });
    }
    static void handleCopy(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppCopy(); });
    }
    static void handlePaste(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppPaste(); });
    }
    static void handleCut(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppCut(); });
    }
    static void handleFileClose(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppCloseFile(); });
    }
    static void handleUpgradeWizardCancelled(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppUpgradeWizardCancelled(); });
    }
    static void handleFileCloseAndDelete(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppCloseAndDeleteFile(); });
    }
    static void handleFileCloseAndDeleteIfEmpty(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppCloseAndDeleteFileIfEmpty(); });
    }
    static void exportDataCsv(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppExportCsvData(TextField(m, "data"), TextField(m, "delimiter")); });
    }
    // "data" is read as bytes here but as text in the CSV and TSF exports, so the three handlers
    // cannot share one reader for the field of that name.
    static void exportDataImage(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppExportImageData(BytesField(m, "data"), TextField(m, "format")); });
    }
    static void exportDataTsf(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppExportTsfData(TextField(m, "data")); });
    }
    static void handleShowAlertDialog(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppShowAlertDialogWithTitle(TextField(m, "title"), TextField(m, "message")); });
    }
    // Handlers return nothing, so the button the user picks cannot travel back to the page through
    // this call. The same goes for the yes/no variants below.
    static void handleShowOkCancelDialog(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) {
            d.webAppShowOkCancelDialogWithTitle(TextField(m, "title"), TextField(m, "message"));
        });
    }
    static void handleShowYesNoDialog(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppShowYesNoDialogWithTitle(TextField(m, "title"), TextField(m, "message")); });
    }
    static void handleShowYesNoCancelDialog(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) {
            d.webAppShowYesNoCancelDialogWithTitle(TextField(m, "title"), TextField(m, "message"));
        });
    }
    static void handleFocusChanged(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppFocusIsEditableChanged(BoolField(m, "isEditable")); });
    }
    static void handleCheckForUpdate(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppCheckForUpdate(); });
    }
    static void handleDownloadUpdate(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppDownloadUpdate(); });
    }
    static void handleInstallUpdate(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppInstallUpdate(); });
    }
    static void handleReleaseNotesRead(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppReleaseNotesRead(); });
    }
    static void handleRequestBackupData(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppRequestBackupData(); });
    }
    static void handleRestoreBackup(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) {
            d.webAppRestoreBackupForOriginalPath(TextField(m, "origPath"), TextField(m, "backupFile"));
        });
    }
    static void handleDeleteAllButLatestBackupForFile(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppDeleteAllButLatestBackupForFile(TextField(m, "filepath")); });
    }
    static void handleDeleteAllBackupsForFile(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppDeleteAllBackupsForFile(TextField(m, "filepath")); });
    }
    static void handleImportCustomTemplate(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppImportCustomTemplate(); });
    }
    static void handleExportCustomTemplate(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppExportCustomTemplate(TextField(m, "name")); });
    }
    static void handleDeleteCustomTemplate(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppDeleteCustomTemplate(TextField(m, "name")); });
    }
    static void handleRetrieveWebsiteUpdates(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppRetrieveWebsiteUpdates(); });
    }
    static void handleUserInitiatedCheckForLicensedUpdate(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppCheckForLicensedUpdate(); });
    }
    static void handleQuitApplication(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppQuitApplication(); });
    }
    // Does nothing with the event, yet the route is needed: without it the message would be logged
    // as unknown, and the menus would not be validated after it.
    static void handleTrackEvent(ScriptMessageHandler&, const Json::Value&) {}
    static void handleTrackEventGA4(ScriptMessageHandler& s, const Json::Value& m);
    static void handleTrackEventsGA4(ScriptMessageHandler& s, const Json::Value& m);
    static void handleTrackEventsAmplitude(ScriptMessageHandler& s, const Json::Value& m);
    static void handleMarkTutorialStepsComplete(ScriptMessageHandler& s, const Json::Value& m);
    static void handleSilenceTutorial(ScriptMessageHandler& s, const Json::Value& m);
    static void handleAboutCopyToClipboard(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) {
            d.webAppAboutCopyToClipboardWithVersion(TextField(m, "version"), TextField(m, "shellVersion"),
                                                    TextField(m, "mode"));
        });
    }
    static void handleSampleLoadedMessage(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppSampleLoaded(); });
    }
    // "versions" is a single text here too, handed on as it came.
    static void handleResolveConflictChoosingVersions(ScriptMessageHandler& s, const Json::Value& m) {
        WithDelegate(s, [&](auto& d) { d.webAppResolveConflictsChoosingVersions(TextField(m, "versions")); });
    }
    static void handleCancelConflictResolution(ScriptMessageHandler& s, const Json::Value&) {
        WithDelegate(s, [](auto& d) { d.webAppCancelConflictResolution(); });
    }

    static void sendImageData(ScriptMessageHandler& s, const Json::Value& images);

    // One row of the dispatch table. `name` is only a view, so the characters behind it must live
    // as long as the static table. The handlers are plain function pointers without state of their
    // own; whatever they need comes from the two arguments.
    struct Route {
        std::string_view name;
        bool logged;  // "received message" is logged before the handler runs
        Handler first;
        // Runs after `first` on the same message. The null default lets a row name just one
        // handler; the kTrackEventsGa4 row is the only one that sets both.
        Handler second = nullptr;
    };
    // Gives null when no row has that name. Otherwise the pointer is into a static table, so it
    // stays valid for the rest of the program and callers do not own it.
    static const Route* FindRoute(std::string_view name);
};

// The table is built on the first call and shared by all handler objects. To add a message, add a
// row here and a handler above; a handler without a row is never reached by dispatch.
const ScriptMessageHandler::Handlers::Route* ScriptMessageHandler::Handlers::FindRoute(std::string_view name) {
    using H = Handlers;
    namespace In = IncomingMessage;
    // In the order the names are compared; every name is distinct.
    static const Route kRoutes[] = {
        {In::kInitialized, true, &H::handleInitializedMessage},
        {In::kConsoleLog, false, &H::consoleLog},
        {In::kWelcomeRecentFileOpened, true, &H::handleOpenRecentFileMessage},
        {In::kWelcomeOpenExistingFile, true, &H::handleOpenExistingFileMessage},
        {In::kWelcomeOpenExampleFile, true, &H::handleOpenExampleFileMessage},
        {In::kFileCreated, true, &H::handleFileCreatedMessage},
        {In::kPushDataToNative, false, &H::handlePushedDataMessage},
        {In::kMajorDataErrorToNative, false, &H::handleMajorDataErrorMessage},
        {In::kPushSyncConfigToNative, false, &H::handlePushedSyncConfigMessage},
        {In::kSaveCustomTemplateData, false, &H::handleSaveCustomTemplateData},
        {In::kRequestCustomTemplateIndex, false, &H::handleRequestCustomTemplateIndex},
        {In::kRequestCustomTemplate, false, &H::handleRequestCustomTemplate},
        {In::kUpdateExternalSync, false, &H::handleUpdateExternalSyncMessage},
        {In::kUpdateNativeMenus, false, &H::handleUpdateMenusMessage},
        {In::kUpdateFontPercentage, false, &H::handleUpdateFontPercentageMessage},
        {In::kUpdateInspectorBehavior, false, &H::handleUpdateInspectorBehaviorMessage},
        {In::kAppStateChanged, false, &H::handleAppStateChangeMessage},
        {In::kPreferencesChanged, false, &H::handlePreferencesChangeMessage},
        {In::kPushTypesToNative, false, &H::handlePushedTypesMessage},
        {In::kPushMindmapsToNative, false, &H::handlePushedMindmapsMessage},
        {In::kPrintData, false, &H::handlePrintDataMessage},
        {In::kRequestPrintImages, false, &H::handleRequestPrintImages},
        {In::kSettingsOpened, false, &H::handleModalOpened},
        {In::kSettingsClosed, false, &H::handleModalClosed},
        {In::kPreferencesOpened, false, &H::handleModalOpened},
        {In::kPreferencesClosed, false, &H::handleModalClosed},
        {In::kBackupModalOpened, false, &H::handleModalOpened},
        {In::kBackupModalClosed, false, &H::handleModalClosed},
        {In::kFileConflictModalOpened, false, &H::handleFileConflictModalOpened},
        {In::kFileConflictModalClosed, false, &H::handleFileConflictModalClosed},
        {In::kAboutOpened, false, &H::handleModalOpened},
        {In::kAboutClosed, false, &H::handleModalClosed},
        {In::kFileVersionOpened, false, &H::handleModalOpened},
        {In::kFileVersionClosed, false, &H::handleModalClosed},
        {In::kSampleOpened, false, &H::handleModalOpened},
        {In::kSampleClosed, false, &H::handleModalClosed},
        {In::kUpdateOpened, false, &H::handleModalOpened},
        {In::kUpdateClosed, false, &H::handleUpdateModalClosed},
        {In::kEditModeEntered, false, &H::handleEditModeEntered},
        {In::kEditModeExited, false, &H::handleEditModeExited},
        {In::kBrowseSyncFolder, false, &H::handleBrowseSyncFolderMessage},
        {In::kRequestUlyssesTree, false, &H::handleRequestUlyssesTreeMessage},
        {In::kSyncReloadRequired, false, &H::handleSyncReloadRequiredMessage},
        {In::kBrowseToAddImage, false, &H::handleBrowseToAddImageMessage},
        {In::kBrowseToAddImageFromPhotos, false, &H::handleBrowseToAddImageFromPhotosMessage},
        {In::kBrowseToAddAttachment, false, &H::handleBrowseToAddAttachmentMessage},
        {In::kBrowseToAddLink, false, &H::handleBrowseToAddLinkMessage},
        {In::kBrowseToAddImageLink, false, &H::handleBrowseToAddImageLinkMessage},
        {In::kOpenExternalLink, false, &H::handleOpenExternalLinkMessage},
        {In::kOpenAttachment, false, &H::handleOpenAttachmentMessage},
        {In::kConvertPathsToRelative, false, &H::handleConvertPathsToRelativeMessage},
        {In::kConvertPathsToAbsolute, false, &H::handleConvertPathsToAbsoluteMessage},
        {In::kEditCopy, false, &H::handleCopy},
        {In::kEditPaste, false, &H::handlePaste},
        {In::kEditCut, false, &H::handleCut},
        {In::kFileClose, true, &H::handleFileClose},
        {In::kUpgradeWizardCancelled, true, &H::handleUpgradeWizardCancelled},
        {In::kFileCloseAndDelete, true, &H::handleFileCloseAndDelete},
        {In::kFileCloseAndDeleteIfEmpty, true, &H::handleFileCloseAndDeleteIfEmpty},
        {In::kExportDataCsv, false, &H::exportDataCsv},
        {In::kExportDataImage, false, &H::exportDataImage},
        {In::kExportDataTsf, false, &H::exportDataTsf},
        {In::kShowAlertDialog, false, &H::handleShowAlertDialog},
        {In::kShowOkCancelDialog, false, &H::handleShowOkCancelDialog},
        {In::kShowYesNoDialog, false, &H::handleShowYesNoDialog},
        {In::kShowYesNoCancelDialog, false, &H::handleShowYesNoCancelDialog},
        {In::kFocusChanged, false, &H::handleFocusChanged},
        {In::kCheckForUpdate, false, &H::handleCheckForUpdate},
        {In::kDownloadUpdate, false, &H::handleDownloadUpdate},
        {In::kInstallUpdateNow, false, &H::handleInstallUpdate},
        {In::kReleaseNotesRead, false, &H::handleReleaseNotesRead},
        {In::kRequestBackupData, false, &H::handleRequestBackupData},
        {In::kRestoreBackup, false, &H::handleRestoreBackup},
        {In::kDeleteAllButLatestBackupForFile, false, &H::handleDeleteAllButLatestBackupForFile},
        {In::kDeleteAllBackupsForFile, false, &H::handleDeleteAllBackupsForFile},
        {In::kImportCustomTemplate, false, &H::handleImportCustomTemplate},
        {In::kExportCustomTemplate, false, &H::handleExportCustomTemplate},
        {In::kDeleteCustomTemplate, false, &H::handleDeleteCustomTemplate},
        {In::kRetrieveWebsiteUpdates, false, &H::handleRetrieveWebsiteUpdates},
        {In::kUserInitiatedCheckForLicensedUpdate, false, &H::handleUserInitiatedCheckForLicensedUpdate},
        {In::kQuitApplication, false, &H::handleQuitApplication},
        {In::kTrackEvent, false, &H::handleTrackEvent},
        {In::kTrackEventGa4, false, &H::handleTrackEventGA4},
        {In::kTrackEventsGa4, false, &H::handleTrackEventsGA4, &H::handleTrackEventsAmplitude},
        {In::kMarkTutorialStepsComplete, false, &H::handleMarkTutorialStepsComplete},
        {In::kSilenceTutorial, false, &H::handleSilenceTutorial},
        {In::kAboutCopyToClipboard, false, &H::handleAboutCopyToClipboard},
        {In::kSampleLoaded, true, &H::handleSampleLoadedMessage},
        {In::kResolveConflictChoosingVersions, false, &H::handleResolveConflictChoosingVersions},
        {In::kCancelConflictResolution, false, &H::handleCancelConflictResolution},
    };
    // A plain scan from the top that stops at the first match, so if a name were entered twice the
    // later row would never run. The comparison is exact, including case.
    for (const Route& route : kRoutes) {
        if (route.name == name) {
            return &route;
        }
    }
    return nullptr;
}

// Each URL is asked for once; the answers are gathered on whatever threads
// they come, and the reply goes out from the main thread after the last.
void ScriptMessageHandler::Handlers::handleRequestPrintImages(ScriptMessageHandler& s, const Json::Value& m) {
    // The strong reference is held through the whole loop below, which calls the delegate once for
    // each usable entry. WithDelegate is not used because a missing delegate has to be logged
    // here: the page is waiting for an answer.
    const std::shared_ptr<ScriptMessageHandlerDelegate> delegate = s.delegate_.lock();
    if (!delegate) {
        kit::Log("ERROR: Web app will expect images coming back but no delegate to respond!");
        return;
    }
    const std::optional<Json::Value> urls = ListField(m, "urls");
    // The reply is set off by the last answer, and an empty list has none, so nothing is gathered
    // for it. The page gets no message back in this case, nor when "urls" is missing.
    if (!urls || urls->empty()) {
        return;
    }
    // Image requests still under way must not keep the handler alive, hence the weak reference. It
    // works only if the handler is owned by a shared_ptr; otherwise it is empty, and the finished
    // images are dropped in the posted task.
    std::weak_ptr<ScriptMessageHandler> weakSelf = s.weak_from_this();
    // The gathering is shared because it has to outlive this function: each pending request's
    // callback holds a reference, and it is freed when the last of them lets go.
    auto gathering = std::make_shared<PrintImageGathering>(urls->size(), [weakSelf](Json::Value images) {
        // The last answer may come on any thread, so sending is moved to the main queue. The weak
        // reference is locked inside the posted task, not before: a handler destroyed in the
        // meantime is simply skipped, and no strong reference is taken on the answering thread,
        // where letting go of it could run the destructor.
        kit::MainQueue::shared()->post([weakSelf, images = std::move(images)] {
            if (auto self = weakSelf.lock()) {
                sendImageData(*self, images);
            }
        });
    });
    // Entries are counted by position, not by text. If the same URL stands at 0 and 1, two
    // requests are made and two answers are awaited, which matches the expected count of
    // urls->size().
    for (Json::ArrayIndex i = 0; i < urls->size(); ++i) {
        const std::string url = JsonAsString((*urls)[i]);
        // An unusable entry still has to be answered, or the count would never run out and the
        // page would get none of the images. With three entries of which the second is the number
        // 7, index 1 is answered at once with no bytes, and the reply goes out after 0 and 2 have
        // come in.
        if (!(*urls)[i].isString() || !FormsUrl(url)) {
            gathering->answer(i, url, std::nullopt);
            continue;
        }
        // The delegate must call this back for failures too, with no bytes, or the reply never
        // goes out. The URL in the callback's own first argument is ignored: the captured one is
        // used, so the image is filed under the text the page asked for. `i` and `url` are copied
        // because the callback may run after the loop has moved on.
        delegate->webAppRequestImage(url, [gathering, i, url](const std::string&, std::optional<Bytes> bytes) {
            gathering->answer(i, url, bytes);
        });
    }
}

// Called from the posted task above, on the main queue. If the web view has gone by then,
// sendMessageToJavascript drops the images quietly.
void ScriptMessageHandler::Handlers::sendImageData(ScriptMessageHandler& s, const Json::Value& images) {
    s.sendMessageToJavascript(OutgoingMessage::kPrintDataFromNative, Base64JsonPayload(images));
}

void ScriptMessageHandler::Handlers::handleMarkTutorialStepsComplete(ScriptMessageHandler&, const Json::Value& m) {
    // Only a text is appended: anything else would store its description.
    const Text steps = TextField(m, "stepIds");
    // Leaves the stored list as it is and posts no notification, since nothing has changed.
    if (!steps) {
        return;
    }
    const std::string key(kCompletedTutorialStepsKey);
    const std::shared_ptr<kit::UserDefaults> defaults = kit::UserDefaults::standard();
    const std::optional<std::string> stored = defaults->stringForKey(key);
    // The list is one comma-separated text that only grows here. With "1,2" stored and "3,4"
    // coming in, "1,2,3,4" is written; with nothing stored, "3,4" is written without a leading
    // comma. Steps already in the list are not filtered out, so readers may meet a step more than
    // once.
    defaults->setString(stored ? *stored + "," + *steps : *steps, key);
    // Posted after the write, so that an observer reading the defaults in response finds the new
    // steps.
    kit::NotificationCenter::defaultCenter().post(std::string(kCompletedTutorialStepsChangedNotification));
}

void ScriptMessageHandler::Handlers::handleSilenceTutorial(ScriptMessageHandler&, const Json::Value& m) {
    // Stored as it came; absent (or null) removes it.
    const Json::Value* silenced = JsonFind(m, "silenced");
    // A default-built Json::Value is null, so a missing field and an explicit null take the same
    // way. Any other value is stored with its JSON type, not turned into a bool.
    kit::UserDefaults::standard()->setObject(silenced != nullptr ? *silenced : Json::Value(),
                                             std::string(kTutorialSilencedKey));
}

// --- usage analytics: each service only while its settings are given ----------

namespace {

// Read afresh for each tracking message, so a changed user id counts from the next one on. It may
// be absent; the body builders take it as an optional.
std::optional<std::string> AnalyticsUserId() {
    return kit::UserDefaults::standard()->stringForKey(std::string(kAnalyticsUserIdKey));
}

}  // namespace

// The address comes first: without one, no body is built and nothing is posted.
void ScriptMessageHandler::Handlers::handleTrackEventGA4(ScriptMessageHandler&, const Json::Value& m) {
    const std::optional<std::string> url = UsageAnalytics::Ga4RequestUrl();
    if (!url) {
        return;
    }
    // A single event may yield no body, and then nothing is posted. The batch builder below has no
    // such case and returns a body each time.
    if (const std::optional<Json::Value> body = UsageAnalytics::Ga4EventBody(m, AnalyticsUserId())) {
        AnalyticsPoster::shared().post({*url, UsageAnalytics::BodyText(*body)});
    }
}

// First of the two handlers for kTrackEventsGa4. Having no address here does not hold up the
// second one: the dispatcher runs both, and each checks its own settings.
void ScriptMessageHandler::Handlers::handleTrackEventsGA4(ScriptMessageHandler&, const Json::Value& m) {
    if (const std::optional<std::string> url = UsageAnalytics::Ga4RequestUrl()) {
        const Json::Value body = UsageAnalytics::Ga4BatchBody(m, AnalyticsUserId());
        AnalyticsPoster::shared().post({*url, UsageAnalytics::BodyText(body)});
    }
}

// Second handler for the same batch message, so one message can lead to two posts, one for each
// service. It is the only tracking handler that uses the handler object, for the client id.
void ScriptMessageHandler::Handlers::handleTrackEventsAmplitude(ScriptMessageHandler& s, const Json::Value& m) {
    if (const std::optional<UsageAnalytics::AmplitudeTarget> target = UsageAnalytics::AmplitudeSettings()) {
        // uniqueClientId() returns a copy made under its lock, so the id in this body stays whole
        // even if another thread sets a new one meanwhile.
        const Json::Value body = UsageAnalytics::AmplitudeBody(m, AnalyticsUserId(), s.uniqueClientId(), target->apiKey);
        AnalyticsPoster::shared().post({target->url, UsageAnalytics::BodyText(body)});
    }
}

// --- the handler itself -------------------------------------------------------------

ScriptMessageHandler::ScriptMessageHandler(const std::shared_ptr<kit::WebView>& webView,
                                           std::weak_ptr<ScriptMessageHandlerDelegate> delegate)
    : webView_(webView), delegate_(std::move(delegate)),
      uniqueClientId_(kit::UserDefaults::standard()->stringForKey(std::string(kAnalyticsClientIdKey))) {
    // With no web view the object is still built, but nothing is registered and every send is a
    // no-op. The callback captures a bare `this`, as weak_from_this() gives nothing usable inside
    // a constructor. The client id was read from the defaults just above, once; later changes come
    // through setUniqueClientId.
    if (webView) {
        // The registration ends in cleanup(), which the destructor runs, so
        // the web view never calls a freed handler.
        webView->addScriptMessageHandler(std::string(kScriptMessageHandlerName),
                                         [this](const std::string& json) { userContentController(json); });
    }
}

ScriptMessageHandler::~ScriptMessageHandler() { cleanup(); }

// May be called early and more than once: after the first call webView_ is empty, so a later one,
// such as the destructor's, finds nothing to remove. From then on messages are ignored and sends
// do nothing.
void ScriptMessageHandler::cleanup() {
    if (auto view = webView_.lock()) {
        view->removeScriptMessageHandler(std::string(kScriptMessageHandlerName));
    }
    // Has to come after the removal, which needs the view that this reference leads to.
    webView_.reset();
}

// Checks where the message comes from before parsing it, so text from other pages never reaches
// the parser or a handler.
void ScriptMessageHandler::userContentController(const std::string& messageJson) {
    const auto view = webView_.lock();
    // The address is the one the view shows when the message is handled. A view that is gone, or
    // one let go by cleanup(), ends in the same log line as a foreign page. The null test must
    // stay first, as the second test uses the view.
    if (!view || !IsApplicationPage(view->uri())) {
        kit::Log("ScriptMessageHandler: ignored a message from a page outside the application");
        return;
    }
    const std::optional<Json::Value> message = JsonParse(messageJson);
    // Text that is not valid JSON goes on as a null value. That has no "msg" to match a route, so
    // it ends up in the log as an unknown message instead of needing its own error path.
    handleMessageFromJavascriptApp(message ? *message : Json::Value());
}

void ScriptMessageHandler::handleMessageFromJavascriptApp(const Json::Value& message) {
    const Json::Value* name = JsonFind(message, "msg");
    // The tests run left to right: present, then a text, and only then the lookup. The temporary
    // string lives until the end of this statement, which is long enough, because the route found
    // points into the static table and not into that string.
    const Handlers::Route* route = name != nullptr && name->isString() ? Handlers::FindRoute(name->asString()) : nullptr;
    // Unknown messages stop here, before the menus are validated. The log shows what stood under
    // "msg": "(null)" when it was missing, 7 for the number 7.
    if (route == nullptr) {
        kit::Log("ScriptMessageHandler: Unknown message received: " + Describe(name));
        return;
    }
    if (route->logged) {
        kit::Log("ScriptMessageHandler: received message: " + std::string(route->name));
    }
    route->first(*this, message);
    // Handlers return nothing, so the second runs whatever the first one did. Its work must not
    // depend on the first having succeeded.
    if (route->second != nullptr) {
        route->second(*this, message);
    }
    // What the page reports decides which menu items are enabled: they are
    // pushed again after each of its messages.
    kit::Application::shared()->validateMenus();
}

// Drops the message without a log line when the view is gone, so callers need not check first, but
// they also get no sign that nothing was sent.
void ScriptMessageHandler::sendMessageToJavascript(std::string_view name, std::string_view data) {
    const auto view = webView_.lock();
    if (!view) {
        return;
    }
    // The result comes through a callback that may run after this function has returned. `name` is
    // only a view of the caller's characters, so the callback takes its own copy as a string.
    view->evaluateJavaScript(MakeNativeCommsStatement(name, data),
                             [name = std::string(name)](const std::optional<std::string>& error) {
                                 // Only the message name is logged with the error, not the data,
                                 // which for print images is the whole table.
                                 if (error) {
                                     kit::Log("sendMessageToJavascript: evaluateJavascript:completionHandler(): error = " +
                                              *error);
                                     kit::Log("message = " + name);
                                 }
                             });
}

// The empty second argument selects the two-argument overload, so this does not call itself. The
// data arrives there as a view of length zero.
void ScriptMessageHandler::sendMessageToJavascript(std::string_view name) { sendMessageToJavascript(name, {}); }

// Returns a copy, so the caller can go on using the id after the lock is released. No value means
// that no id is set.
std::optional<std::string> ScriptMessageHandler::uniqueClientId() const {
    std::lock_guard<std::mutex> lock(clientIdMutex_);
    return uniqueClientId_;
}

// Changes only the copy in memory: the user defaults are not written, so a handler built later
// starts again from what is stored there. Passing no value clears the id.
void ScriptMessageHandler::setUniqueClientId(std::optional<std::string> clientId) {
    std::lock_guard<std::mutex> lock(clientIdMutex_);
    uniqueClientId_ = std::move(clientId);
}
