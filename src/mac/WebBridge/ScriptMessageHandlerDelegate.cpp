/*
 * Supplies the fallback bodies for the optional page requests, so a window class overrides just
 * those it supports. A call lands here when the delegate has no override, and the false result
 * tells the caller that nothing handled the message. The bodies share no state and never call one
 * another, so no order of calls matters. Required operations have no fallback: a class that leaves
 * one out stays abstract. A new optional operation needs a body here as well as its declaration,
 * or linking fails.
 */
#include "WebBridge/ScriptMessageHandlerDelegate.h"

// Not implemented: the message is dropped.
bool ScriptMessageHandlerDelegate::webAppOpenVeradureAtPath(const std::string&) { return false; }
bool ScriptMessageHandlerDelegate::webAppShowOpenDialog() { return false; }
bool ScriptMessageHandlerDelegate::webAppUpgradeWizardCancelled() { return false; }
// The three close operations are independent: overriding this one does not make the two deleting
// variants fall back to it.
bool ScriptMessageHandlerDelegate::webAppCloseFile() { return false; }
bool ScriptMessageHandlerDelegate::webAppCloseAndDeleteFile() { return false; }
bool ScriptMessageHandlerDelegate::webAppCloseAndDeleteFileIfEmpty() { return false; }
// An override must match the parameter list exactly; a near match without the override keyword
// merely hides this function, and calls through the base still get false.
bool ScriptMessageHandlerDelegate::webAppStateChanged(const Json::Value&) { return false; }
bool ScriptMessageHandlerDelegate::webPreferencesChanged(const Json::Value&) { return false; }
bool ScriptMessageHandlerDelegate::webAppModalOpened() { return false; }
bool ScriptMessageHandlerDelegate::webAppModalClosed() { return false; }
bool ScriptMessageHandlerDelegate::webAppFileConflictModalOpened() { return false; }
bool ScriptMessageHandlerDelegate::webAppFileConflictModalClosed() { return false; }
bool ScriptMessageHandlerDelegate::webAppUpdateModalClosed() { return false; }
bool ScriptMessageHandlerDelegate::webAppEditModeEntered() { return false; }
bool ScriptMessageHandlerDelegate::webAppEditModeExited() { return false; }
bool ScriptMessageHandlerDelegate::webAppShowAlertDialogWithTitle(const Text&, const Text&) { return false; }
// The result says whether the dialog request is implemented, not which button the user chose.
bool ScriptMessageHandlerDelegate::webAppShowOkCancelDialogWithTitle(const Text&, const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppShowYesNoDialogWithTitle(const Text&, const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppShowYesNoCancelDialogWithTitle(const Text&, const Text&) { return false; }
// None and an empty list are different inputs: an empty list arrives as a present value with no
// elements.
bool ScriptMessageHandlerDelegate::webAppUpdatedAddTypes(const std::optional<Json::Value>&) { return false; }
bool ScriptMessageHandlerDelegate::webAppUpdatedTypes(const std::optional<Json::Value>&) { return false; }
bool ScriptMessageHandlerDelegate::webAppUpdatedMindmaps(const std::optional<Json::Value>&) { return false; }
// None means no number was given, which an override must keep apart from a present 0.
bool ScriptMessageHandlerDelegate::webAppUpdatedFontPercentage(std::optional<double>) { return false; }
bool ScriptMessageHandlerDelegate::webAppUpdatedInspectorBehavior(const Text&, const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppBrowseForSync() { return false; }
bool ScriptMessageHandlerDelegate::webAppRequestUlyssesTree() { return false; }
bool ScriptMessageHandlerDelegate::webAppSyncReloadRequired() { return false; }
bool ScriptMessageHandlerDelegate::webAppFocusIsEditableChanged(bool) { return false; }
bool ScriptMessageHandlerDelegate::webAppCheckForUpdate() { return false; }
bool ScriptMessageHandlerDelegate::webAppDownloadUpdate() { return false; }
bool ScriptMessageHandlerDelegate::webAppInstallUpdate() { return false; }
bool ScriptMessageHandlerDelegate::webAppReleaseNotesRead() { return false; }
bool ScriptMessageHandlerDelegate::webAppRequestBackupData() { return false; }
// Both arguments have the same type, so swapping the original path and the backup file would still
// compile.
bool ScriptMessageHandlerDelegate::webAppRestoreBackupForOriginalPath(const Text&, const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppDeleteAllButLatestBackupForFile(const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppDeleteAllBackupsForFile(const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppExportCsvData(const Text&, const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppExportTsfData(const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppExportImageData(const std::optional<Bytes>&, const Text&) { return false; }
// Does not fall back to the required webAppBrowseToAddImageWithAttachmentId.
bool ScriptMessageHandlerDelegate::webAppBrowseToAddImageFromPhotosWithAttachmentId(const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppRetrieveWebsiteUpdates() { return false; }
bool ScriptMessageHandlerDelegate::webAppCheckForLicensedUpdate() { return false; }
bool ScriptMessageHandlerDelegate::webAppQuitApplication() { return false; }
bool ScriptMessageHandlerDelegate::webAppResolveConflictsChoosingVersions(const Text&) { return false; }
bool ScriptMessageHandlerDelegate::webAppCancelConflictResolution() { return false; }
bool ScriptMessageHandlerDelegate::webAppAboutCopyToClipboardWithVersion(const Text&, const Text&, const Text&) { return false; }
