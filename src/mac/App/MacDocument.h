#pragma once
// One document window: an opened veradure, or the welcome page while no file
// is open. It owns its window and web view, the document identifier under
// which the page and the local data server find it, its custom URL schemes,
// the message bridge of its page and the archiver of its working folder.
//
// One class, its methods in files by concern; the sections below follow
// them. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "Util/ArchiveDataBuffer.h"
#include "WebBridge/DataServer.h"
#include "WebBridge/ScriptMessageHandlerDelegate.h"
#include "kit/Dialogs.h"
#include "kit/Document.h"
#include "kit/MainQueueObserver.h"
#include "kit/Menu.h"
#include "kit/NotificationCenter.h"
#include "kit/Printer.h"
#include "kit/WebView.h"
#include "kit/Window.h"

struct DisabledMenuItems;
class DocumentSurroundings;
class MacAppServices;
class ScriptMessageHandler;
class ScrivenerBridgeProtocol;
class UlyssesBridgeProtocol;
class UpdateNotificationObserver;
class VeradureArchiverBridge;
class WorkingFolderLock;

class MacDocument : public kit::Document, public ScriptMessageHandlerDelegate, public DataServerRestartListener {
public:
    using UlyssesTreeHandler = std::function<void(const std::optional<std::string>& json)>;
    using UlyssesAuthHandler = std::function<void()>;

    // ---- Set-up, web view, page loading and tear-down (MacDocumentWindow.cpp)

    // init: the superclass, then setup. The surroundings are held weakly:
    // the program's go before a window kept alive elsewhere. Without them a
    // window does without services, backups, templates and examples.
    explicit MacDocument(std::weak_ptr<DocumentSurroundings> surroundings);
    // dealloc: cleanup.
    ~MacDocument() override;
    MacDocument(const MacDocument&) = delete;
    MacDocument& operator=(const MacDocument&) = delete;

    void setup();
    void prepareForLoad();
    // Sets isFileReadOnly from isFileVersionReadOnly, later on the main queue.
    void updateIsReadOnly();
    std::string windowNibName() const { return "Document"; }
    // The window is made in code (a main view, a stack view, a web-view
    // placeholder), then windowControllerDidLoadNib runs.
    void makeWindowControllers() override;
    void windowControllerDidLoadNib();
    void showWindows() override;
    std::shared_ptr<kit::Window> windowForSheet() const override { return mainWindow_; }
    void replaceWebView();
    // Loads or reloads the page, later on the main queue.
    void loadRequest();
    // The page's address for the host the window shows now.
    std::string pageUrl() const;
    bool decidePolicyForNavigationAction(const kit::NavigationAction& action);
    void didFinishNavigation();
    void showWebView();

    std::string displayName() const override;
    void updateWindowTitleControls();
    void showWindowTitleControls();
    void hideWindowTitleControls();
    bool isFileLoaded() const { return isFileLoaded_; }
    void setIsFileLoaded(bool loaded);
    // The window may always close; the document system's questions about
    // unsaved changes come first (windowShouldCloseNow).
    bool windowShouldClose() const { return true; }
    // window:willPositionSheet:usingRect: (GTK places dialogs itself; kept
    // for what the window asks of its sheets).
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };
    static Rect willPositionSheet(const Rect& proposed);

    struct Appearance {
        kit::Window::Rgb background;
        bool dark = true;
        bool operator==(const Appearance&) const = default;
    };
    static Appearance appearanceForSkin(const std::optional<std::string>& skin);
    void updateWindowAppearance();

    // The folder named by the identifier in "OpenDocuments" (made when
    // missing); "" when there is no application-support folder.
    std::string temporaryCacheUrl() const;
    void close() override;
    void appWillTerminate();
    // Tear-down; runs at most once.
    void cleanup();
    void javascriptUpdateInstalled();

    const std::string& documentIdentifier() const { return documentIdentifier_; }
    // What the window was handed of the program; none once it has gone.
    std::shared_ptr<DocumentSurroundings> surroundings() const { return surroundings_.lock(); }
    const std::shared_ptr<kit::Window>& mainWindow() const { return mainWindow_; }
    const std::shared_ptr<kit::WebView>& webView() const { return webView_; }
    const std::shared_ptr<ScriptMessageHandler>& messageHandler() const { return messageHandler_; }
    VeradureArchiverBridge* veradureArchiver() const { return veradureArchiver_.get(); }
    bool isFileSelected() const { return isFileSelected_; }
    bool isFileReadOnly() const { return isFileReadOnly_; }
    bool reactIsInitialized() const { return reactIsInitialized_; }
    bool cleanupComplete() const { return cleanupComplete_; }

    // ---- Custom URL schemes (MacDocumentSchemes.cpp)

    kit::SchemeResponse startURLSchemeTask(const kit::SchemeRequest& request);
    // The bytes the address resolves to, read whole; none when it resolves to
    // nothing.
    std::optional<ArchiveDataBuffer> dataForLocalFile(const std::string& url);
    static std::string mimeTypeForUrl(const std::string& url);
    std::optional<std::string> relativePathToAbsolutePath(const std::string& relativePath) const;
    void webAppRequestImage(const std::string& url, ImageCompletion completion) override;

    // ---- Reading documents, read-only mode and outside changes (MacDocumentReading.cpp)

    bool readFromURL(const std::string& path, const std::string& type, kit::DocumentError* error) override;
    // Fills the error (when asked for) and makes the document untitled.
    bool handleReadFailureWithReason(const std::string& reason, kit::DocumentError* error);
    void storeJsonData(std::optional<std::string> json, bool isVersion2, bool isStandardFormat);
    // Reads the file into this window (the welcome window's reuse).
    void openVeradureAtPath(const std::string& path);
    void webAppOpenExampleVeradure(const std::string& exampleName, bool suppressTutorial) override;
    bool webAppOpenVeradureAtPath(const std::string& path) override;
    bool webAppShowOpenDialog() override;
    void enterReadOnlyModeForFile();
    void enterReadOnlyMode();
    void updateIsReadOnlyAndLoadRequestAsNeeded();
    void showReadOnlyModeForFileMessage();
    // No viewing mode here: the window's own read-only state.
    bool documentIsReadOnly() const { return isFileReadOnly_; }
    void presentedItemDidChange() override;
    void checkForModifiedFileOnDelayAfterPresentedItemChanged();
    void checkForModifiedFileAfterPresentedItemChanged();
    void revertDocumentAfterPresentedItemChanged();
    // The disk version of the file goes to a special backup before this
    // window's changes are saved over it.
    void willOverwriteChangedFile(const std::string& path) override;
    void webAppMajorDataError() override;

    const std::optional<std::string>& jsonData() const { return jsonData_; }
    bool dataIsV2() const { return dataIsV2_; }
    bool dataIsStandardFormat() const { return dataIsStandardFormat_; }
    const std::optional<Date>& lastFileReadDate() const { return lastFileReadDate_; }
    bool isFileVersionReadOnly() const { return isFileVersionReadOnly_; }
    bool didOpenExample() const { return didOpenExample_; }
    bool suppressTutorial() const { return suppressTutorial_; }

    // ---- Writing and the backup hand-off (MacDocumentWriting.cpp)

    bool autosavesInPlace() const override { return true; }
    bool canAsynchronouslyWriteToURL(const std::string&, const std::string&, kit::SaveOperation) const override {
        return true;
    }
    // Takes the JSON the write stores.
    void prepareToWrite(const std::string& type, kit::SaveOperation operation) override;
    bool writeToURL(const std::string& path, const std::string& type, kit::DocumentError* error,
                    std::optional<Date>* modificationDate) override;
    void didWrite(const std::string& path, const std::string& type, kit::SaveOperation operation, bool success,
                  const std::optional<Date>& modificationDate) override;
    void fileURLDidChange() override;
    void scheduleUpdateBackupManagerForFile();
    void scheduleUpdateBackupManagerOnMainThread();
    void updateBackupManagerForFile();
    bool isSavedToUserChosenPath() const;
    // No drafts here: untitled documents are never autosaved.
    bool isDraft() const { return false; }

    // ---- The page's announcement and data pushes (MacDocumentHandshake.cpp)

    void webAppIsInitialized() override;
    void sendInitialData();
    void webAppPushedData(const Json::Value& message) override;
    void webAppSampleLoaded() override;
    bool webAppStateChanged(const Json::Value& message) override;
    bool webPreferencesChanged(const Json::Value& message) override;
    bool webAppUpdatedAddTypes(const std::optional<Json::Value>& enabledAddTypes) override;
    bool webAppUpdatedTypes(const std::optional<Json::Value>& types) override;
    bool webAppUpdatedMindmaps(const std::optional<Json::Value>& mindmaps) override;
    bool webAppUpdatedFontPercentage(std::optional<double> fontPercentage) override;
    bool webAppUpdatedInspectorBehavior(const Text& inspectorBehavior, const Text& rightPanelMode) override;
    bool webAppFocusIsEditableChanged(bool isEditable) override;
    bool webAppModalOpened() override;
    bool webAppModalClosed() override;
    bool webAppUpdateModalClosed() override;
    bool webAppCheckForUpdate() override;
    bool webAppCheckForLicensedUpdate() override;
    bool webAppDownloadUpdate() override;
    bool webAppInstallUpdate() override;
    bool webAppReleaseNotesRead() override;
    bool webAppRetrieveWebsiteUpdates() override;
    void webAppRetrieveWebsiteUpdatesNow();
    // The local data server started again on another port.
    void webServerDidRestart(unsigned port) override;
    void sendDataServerUrl();
    void preferenceUpdateRequired();
    void showUpdateStatus();
    void showWebsiteUpdatesResponse(const std::string& response);
    void showReleaseNotes();
    // An alert with the update services' message.
    void showUpdateMessage(const std::string& message);
    void completedTutorialStepsChanged();
    void setTutorialSilenced();

    bool initialVeradureDataSent() const { return initialVeradureDataSent_; }
    std::int64_t undoCount() const { return undoCount_; }
    std::int64_t redoCount() const { return redoCount_; }
    const Json::Value& typeList() const { return typeList_; }
    const Json::Value& mindmapList() const { return mindmapList_; }
    const Json::Value& enabledAddTypes() const { return enabledAddTypes_; }
    bool isModalOpen() const { return isModalOpen_; }

    // ---- Alerts, prompts and panels (MacDocumentDialogs.cpp)

    // Each shows a sheet of the window as a document activity, one at a
    // time; the completion (may be empty) runs when it closes.
    void showAlertWithMessage(const std::string& message, std::function<void(int response)> completion);
    void confirmActionWithMessage(const std::string& message, std::function<void(bool confirmed)> completion);
    void showAlertWithTitle(const std::string& title, const std::string& message,
                            std::function<void(int response)> completion);
    void showOkCancelDialogWithTitle(const std::string& title, const std::string& message,
                                     std::function<void(bool ok)> completion);
    void showYesNoDialogWithTitle(const std::string& title, const std::string& message,
                                  std::function<void(bool yes)> completion);
    // The answer is "Yes", "No" or "Cancel".
    void showYesNoCancelDialogWithTitle(const std::string& title, const std::string& message,
                                        std::function<void(const std::string& answer)> completion);
    // The page's window.alert and window.confirm.
    void runJavaScriptAlertPanelWithMessage(const std::string& message, std::function<void()> completion);
    void runJavaScriptConfirmPanelWithMessage(const std::string& message, std::function<void(bool)> completion);
    bool webAppShowAlertDialogWithTitle(const Text& title, const Text& message) override;
    bool webAppShowOkCancelDialogWithTitle(const Text& title, const Text& message) override;
    bool webAppShowYesNoDialogWithTitle(const Text& title, const Text& message) override;
    bool webAppShowYesNoCancelDialogWithTitle(const Text& title, const Text& message) override;

    // The window's file panels, with their settings.
    enum class FilePanel {
        AddAttachment,
        AddImage,
        AddLink,
        AddImageLink,
        ImportTemplate,
        ExportTemplate,
        RestoreBackup,
        ChooseScrivenerProject,
        ExportSpreadsheet,
        ExportImage,
        ExportStandardFormat,
    };
    // An open panel as a sheet; the chosen paths (none when cancelled).
    void runOpenPanel(FilePanel panel, std::function<void(const std::vector<std::string>& paths)> completion);
    // A save panel as a sheet. extensions: the allowed ones where the panel
    // takes them from its caller (spreadsheet text, an image format); the
    // suggested name gets the first one. The chosen path, none when cancelled.
    void runSavePanel(FilePanel panel, const std::string& suggestedName, const std::vector<std::string>& extensions,
                      std::function<void(const std::optional<std::string>& path)> completion);
    static kit::OpenPanelRequest openPanelRequest(FilePanel panel);
    static kit::SavePanelRequest savePanelRequest(FilePanel panel, const std::string& suggestedName,
                                                  const std::vector<std::string>& extensions);

    // ---- Menu state, validation and commands (MacDocumentMenus.cpp)

    // Takes the window's menu actions and answers for their items while it
    // is the main window.
    void installMenuHandlers();
    // The page's menus and the application's check marks, for this window
    // (when it becomes the main one).
    void refreshMenusAsMainWindow();
    void buildDisabledMenuItemLists();
    const DisabledMenuItems& disabledMenuItems() const;
    // Whether the window takes the action; none for the others.
    std::optional<bool> validateMenuItem(kit::MenuItem& item);
    bool validateUserInterfaceItem(const std::string& action) const;
    bool validateResponder(const std::string& action);
    bool respondsToAction(const std::string& action) const;
    bool performMenuAction(const std::string& action, const kit::ActionSender& sender);
    void updateTypeMenus();
    void updateMindmapMenu();
    void updateFontPercentageMenu(std::optional<double> fontPercentage);
    void updateInspectorBehavior(const Text& inspectorBehavior, const Text& rightPanelMode);
    void selectAllBypass();
    void importCsv();
    bool focusedFieldIsEditable() const { return focusedFieldIsEditable_; }
    std::int64_t selectedItemCount() const { return selectedItemCount_; }
    const std::optional<std::string>& activeViewType() const { return activeViewType_; }
    bool storeRelativePaths() const { return storeRelativePaths_; }

    // ---- Sync glue (MacDocumentSync.cpp)

    static constexpr char kSyncScrivener[] = "syncApplications_SCRIVENER";
    static constexpr char kSyncUlysses[] = "syncApplications_ULYSSES";

    // Ignored in a read-only window.
    void webAppPushedSyncConfig(const Json::Value& message) override;
    void updateSyncPathIfRequired(const std::optional<std::string>& path);
    void updateSyncRootFoldersIfRequired(const std::optional<std::string>& rootFolders);
    // Reads the sync source again and sends it to the page; not forced, an
    // unchanged Scrivener project is not read.
    void updateSyncProject(bool force);
    bool webAppSyncReloadRequired() override;
    bool webAppBrowseForSync() override;
    void syncBrowsePathChosen(const std::string& path);
    bool webAppRequestUlyssesTree() override;
    void webAppUpdateExternalRep(const Text& representation, const Text& ignoredIds, const Text& narrativeFolderId,
                                 const Text& changedContentIds) override;
    void updateExternalSyncRepresentation(const std::string& representation, const Text& ignoredIds,
                                          const Text& narrativeFolderId, const Text& changedContentIds);
    // The current bridge for editors from 3.2.0 on, else the legacy one.
    std::unique_ptr<ScrivenerBridgeProtocol> createModernOrLegacyScrivenerBridgeWithPath(const std::string& path);
    std::unique_ptr<UlyssesBridgeProtocol> createModernOrLegacyUlyssesBridgeWithEntireTreeHandler(
        UlyssesTreeHandler entireTreeHandler, UlyssesTreeHandler manuscriptTreeHandler,
        UlyssesAuthHandler authRequestHandler, UlyssesAuthHandler authReceivedHandler);
    // The window's bridge, made or adjusted first (Scrivener: for syncPath,
    // which must be set).
    ScrivenerBridgeProtocol& configureScrivenerBridgeForSyncPath();
    UlyssesBridgeProtocol& configureUlyssesBridge();
    void showSyncProjectChanged();
    void windowDidBecomeMain();
    void scheduleSyncProjectUpdate();
    void updateSyncProjectNow();
    bool isSyncProjectUpToDate() const;
    void setUlyssesRootFolders(const std::optional<std::string>& rootFolders);
    ScrivenerBridgeProtocol* scrivenerBridge() const { return scrivenerBridge_.get(); }
    UlyssesBridgeProtocol* ulyssesBridge() const { return ulyssesBridge_.get(); }
    // The bridges go with the window: no watch or request outlives it.
    void releaseSyncBridges();

    // ---- Attachments, links, templates, backups, new veradures (MacDocumentAttachments.cpp)

    void webAppFileCreated() override;
    bool webAppUpgradeWizardCancelled() override;
    bool webAppRequestBackupData() override;
    bool webAppRestoreBackupForOriginalPath(const Text& originalPath, const Text& backupFile) override;
    bool webAppDeleteAllButLatestBackupForFile(const Text& filePath) override;
    bool webAppDeleteAllBackupsForFile(const Text& filePath) override;
    void webAppBrowseToAddLinkForMessage(std::string_view message, const std::vector<std::string>& fileTypes);
    // The path relative to the folder of the document's file (a "../" for
    // each level it climbs); none while the document has no file.
    std::optional<std::string> absolutePathToRelativePath(const std::string& path) const;
    void webAppSaveCustomTemplateData(const Text& json, const Text& name) override;
    void webAppRequestCustomTemplateData(const Text& name) override;
    void webAppRequestCustomTemplateIndex() override;
    void webAppImportCustomTemplate() override;
    void webAppExportCustomTemplate(const Text& name) override;
    void webAppDeleteCustomTemplate(const Text& name) override;
    void webAppBrowseToAddImageWithAttachmentId(const Text& attachmentId) override;
    void webAppBrowseToAddAttachmentWithAttachmentId(const Text& attachmentId) override;
    void webAppBrowseToAddLink() override;
    void webAppBrowseToAddImageLink() override;
    void webAppOpenExternalLinkAtPath(const Text& path) override;
    void webAppOpenAttachmentWithId(const Text& attachmentId) override;
    void webAppConvertPathsToRelative(const Text& pathsJson) override;
    void webAppConvertPathsToAbsolute(const Text& pathsJson) override;

    // ---- Exports, printing and the clipboard (MacDocumentExports.cpp)

    bool webAppExportCsvData(const Text& data, const Text& delimiter) override;
    bool webAppExportImageData(const std::optional<Bytes>& data, const Text& format) override;
    bool webAppExportTsfData(const Text& dataJson) override;
    void webAppPrintPdfData(const std::optional<Bytes>& pdfData, const std::optional<Json::Value>& pageInfo) override;
    // The shared print settings with the page's information applied; the
    // changes stay in them for later jobs.
    static kit::PrintInfo printInfoFromPageInfo(const std::optional<Json::Value>& pageInfo);
    void printPdfDocument(const Bytes& pdf, const kit::PrintInfo& printInfo);
    void webAppCut() override;
    void webAppCopy() override;
    void webAppPaste() override;
    bool webAppAboutCopyToClipboardWithVersion(const Text& version, const Text& shellVersion, const Text& mode) override;
    // The command on the page's focused field when it takes text, else the
    // message to the page.
    void executeTextActionSelector(kit::EditingCommand command, std::string_view jsMessage);

protected:
    // ---- Document content (read and pushed)
    std::optional<std::string> jsonData_;
    bool dataIsV2_ = false;
    bool dataIsStandardFormat_ = false;
    std::optional<Date> lastFileReadDate_;
    std::int64_t undoCount_ = 0;
    std::int64_t redoCount_ = 0;
    Json::Value typeList_;
    Json::Value enabledAddTypes_;
    Json::Value mindmapList_;

    // ---- Life-cycle flags
    bool isFileSelected_ = false;
    bool isFileLoaded_ = false;
    bool isFileVersionReadOnly_ = false;
    bool isFileReadOnly_ = false;
    bool reactIsInitialized_ = false;
    bool initialVeradureDataSent_ = false;
    bool loadingExample_ = false;
    bool didOpenExample_ = false;
    bool suppressTutorial_ = false;
    bool shouldAllowReload_ = false;
    bool isInVersionBrowser_ = false;  // no version browser here: stays false
    bool cleanupComplete_ = false;

    // ---- Sync settings
    bool syncEnabled_ = false;
    std::string syncApplication_;
    std::optional<std::string> syncPath_;
    std::optional<std::string> syncRootFolders_;
    bool syncReloadRequired_ = false;
    bool syncFileMissing_ = false;
    double lastSyncModifiedTs_ = 0;

    // ---- Page state reported by the page
    bool focusedFieldIsEditable_ = false;
    bool isModalOpen_ = false;
    bool isInspectorOpen_ = false;
    bool isSyncOpen_ = false;
    bool isNarrativeDisabled_ = false;
    bool selectedItemsShareParent_ = false;
    bool selectedItemsShareNarrativeParent_ = false;
    bool selectedItemsAreUnlocked_ = false;
    bool selectedItemsCanRemoveFromView_ = false;
    bool activeViewIsPrintable_ = false;
    std::int64_t selectedItemCount_ = 0;
    std::int64_t selectedMarkerCount_ = 0;
    std::int64_t openViewCount_ = 0;
    std::optional<std::string> activeViewType_;
    bool storeRelativePaths_ = false;

private:
    // ---- Owned objects and identity
    std::weak_ptr<DocumentSurroundings> surroundings_;
    std::string documentIdentifier_;
    std::unique_ptr<VeradureArchiverBridge> veradureArchiver_;
    std::unique_ptr<WorkingFolderLock> workingFolderLock_;
    std::shared_ptr<ScriptMessageHandler> messageHandler_;
    std::shared_ptr<kit::Window> mainWindow_;
    std::shared_ptr<kit::WebView> webView_;
    kit::NotificationCenter::Token terminationObserver_ = 0;
    kit::MainQueueObserver observers_;
    std::unique_ptr<UpdateNotificationObserver> updateObserver_;
    std::shared_ptr<const DisabledMenuItems> disabledMenuItems_;

    // ---- Sync bridges and the scheduled refresh
    std::unique_ptr<ScrivenerBridgeProtocol> scrivenerBridge_;
    std::unique_ptr<UlyssesBridgeProtocol> ulyssesBridge_;
    std::uint64_t scheduledSyncUpdate_ = 0;

    // ---- Reading and writing
    // What the next write stores, taken on the main thread before it starts.
    std::shared_ptr<const std::string> writeSnapshot_;
    // Who asked for the read, for its log line.
    const char* readTrace_ = "document system";

    void registerObservers();
    std::weak_ptr<MacDocument> weakSelf();
    // The shell's services; none without surroundings.
    MacAppServices* appServices() const;
    void sendToPage(std::string_view name, std::string_view data = {});
};
