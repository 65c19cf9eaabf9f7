#pragma once
// What the page asks of its document window. ScriptMessageHandler reads each
// incoming message's fields and calls one operation here, on the main thread.
//
// Field arguments: a text field is none when it is absent or not a text; a
// list or object field is none when absent or of another kind; bytes are the
// field's standard Base64 decoded, none when absent or malformed; a boolean is
// the field read as a yes/no value, false when absent.
//
// Required operations are pure. Optional ones answer whether the delegate
// implements them: the base versions return false ("not implemented") and do
// nothing, so a message whose operation the window lacks is dropped.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

class ScriptMessageHandlerDelegate {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Text = std::optional<std::string>;
    // Called exactly once per request, on any thread, with the requested URL
    // and the fetched bytes, or none when the fetch failed.
    using ImageCompletion = std::function<void(const std::string& url, std::optional<Bytes> bytes)>;

    virtual ~ScriptMessageHandlerDelegate() = default;

    // Required.
    virtual void webAppIsInitialized() = 0;
    virtual void webAppFileCreated() = 0;
    virtual void webAppPushedData(const Json::Value& message) = 0;
    virtual void webAppMajorDataError() = 0;
    virtual void webAppPushedSyncConfig(const Json::Value& message) = 0;
    virtual void webAppSaveCustomTemplateData(const Text& json, const Text& name) = 0;
    virtual void webAppRequestCustomTemplateData(const Text& name) = 0;
    virtual void webAppRequestCustomTemplateIndex() = 0;
    virtual void webAppImportCustomTemplate() = 0;
    virtual void webAppExportCustomTemplate(const Text& name) = 0;
    virtual void webAppDeleteCustomTemplate(const Text& name) = 0;
    // Never called with an empty name.
    virtual void webAppOpenExampleVeradure(const std::string& exampleName, bool suppressTutorial) = 0;
    virtual void webAppSampleLoaded() = 0;
    virtual void webAppUpdateExternalRep(const Text& representation, const Text& ignoredIds,
                                         const Text& narrativeFolderId, const Text& changedContentIds) = 0;
    virtual void webAppBrowseToAddImageWithAttachmentId(const Text& attachmentId) = 0;
    virtual void webAppBrowseToAddAttachmentWithAttachmentId(const Text& attachmentId) = 0;
    virtual void webAppBrowseToAddLink() = 0;
    virtual void webAppBrowseToAddImageLink() = 0;
    virtual void webAppOpenExternalLinkAtPath(const Text& path) = 0;
    virtual void webAppOpenAttachmentWithId(const Text& attachmentId) = 0;
    virtual void webAppConvertPathsToRelative(const Text& pathsJson) = 0;
    virtual void webAppConvertPathsToAbsolute(const Text& pathsJson) = 0;
    virtual void webAppPrintPdfData(const std::optional<Bytes>& pdfData, const std::optional<Json::Value>& pageInfo) = 0;
    virtual void webAppRequestImage(const std::string& url, ImageCompletion completion) = 0;
    virtual void webAppCut() = 0;
    virtual void webAppCopy() = 0;
    virtual void webAppPaste() = 0;

    // Optional.
    // Never called with an empty path.
    virtual bool webAppOpenVeradureAtPath(const std::string& path);
    virtual bool webAppShowOpenDialog();
    virtual bool webAppUpgradeWizardCancelled();
    virtual bool webAppCloseFile();
    virtual bool webAppCloseAndDeleteFile();
    virtual bool webAppCloseAndDeleteFileIfEmpty();
    virtual bool webAppStateChanged(const Json::Value& message);
    virtual bool webPreferencesChanged(const Json::Value& message);
    virtual bool webAppModalOpened();
    virtual bool webAppModalClosed();
    virtual bool webAppFileConflictModalOpened();
    virtual bool webAppFileConflictModalClosed();
    virtual bool webAppUpdateModalClosed();
    virtual bool webAppEditModeEntered();
    virtual bool webAppEditModeExited();
    virtual bool webAppShowAlertDialogWithTitle(const Text& title, const Text& message);
    virtual bool webAppShowOkCancelDialogWithTitle(const Text& title, const Text& message);
    virtual bool webAppShowYesNoDialogWithTitle(const Text& title, const Text& message);
    virtual bool webAppShowYesNoCancelDialogWithTitle(const Text& title, const Text& message);
    virtual bool webAppUpdatedAddTypes(const std::optional<Json::Value>& enabledAddTypes);
    virtual bool webAppUpdatedTypes(const std::optional<Json::Value>& types);
    virtual bool webAppUpdatedMindmaps(const std::optional<Json::Value>& mindmaps);
    virtual bool webAppUpdatedFontPercentage(std::optional<double> fontPercentage);
    virtual bool webAppUpdatedInspectorBehavior(const Text& inspectorBehavior, const Text& rightPanelMode);
    virtual bool webAppBrowseForSync();
    virtual bool webAppRequestUlyssesTree();
    virtual bool webAppSyncReloadRequired();
    virtual bool webAppFocusIsEditableChanged(bool isEditable);
    virtual bool webAppCheckForUpdate();
    virtual bool webAppDownloadUpdate();
    virtual bool webAppInstallUpdate();
    virtual bool webAppReleaseNotesRead();
    virtual bool webAppRequestBackupData();
    virtual bool webAppRestoreBackupForOriginalPath(const Text& originalPath, const Text& backupFile);
    virtual bool webAppDeleteAllButLatestBackupForFile(const Text& filePath);
    virtual bool webAppDeleteAllBackupsForFile(const Text& filePath);
    virtual bool webAppExportCsvData(const Text& data, const Text& delimiter);
    virtual bool webAppExportTsfData(const Text& dataJson);
    virtual bool webAppExportImageData(const std::optional<Bytes>& data, const Text& format);
    virtual bool webAppBrowseToAddImageFromPhotosWithAttachmentId(const Text& attachmentId);
    virtual bool webAppRetrieveWebsiteUpdates();
    virtual bool webAppCheckForLicensedUpdate();
    virtual bool webAppQuitApplication();
    virtual bool webAppResolveConflictsChoosingVersions(const Text& versions);
    virtual bool webAppCancelConflictResolution();
    virtual bool webAppAboutCopyToClipboardWithVersion(const Text& version, const Text& shellVersion, const Text& mode);
};
