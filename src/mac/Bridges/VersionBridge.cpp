/*
 * Forwards the shell's update questions and requests to gVersionManager, holding no state of its
 * own. The manager must exist before the first call, as the pointer is used unchecked. Text
 * answers go through ToNSString, while flags and file versions pass through as they are.
 */
#include "Bridges/VersionBridge.h"

#include "Update/OVVersionManager.h"

bool VersionBridge::shouldShowUpdateAvailable() { return gVersionManager->ShouldShowUpdateAvailable(); }
PlatformString VersionBridge::getUpdateDetails() { return ToNSString(gVersionManager->GetUpdateDetails()); }
bool VersionBridge::shouldShowReleaseNotes() { return gVersionManager->ShouldShowReleaseNotes(); }
void VersionBridge::markReleaseNotesRead() { gVersionManager->MarkReleaseNotesRead(); }
PlatformString VersionBridge::getReleaseNotesBase64() { return ToNSString(gVersionManager->GetReleaseNotesBase64()); }
// The argument is fixed at true, so callers of the bridge can't choose the other form of the
// check.
void VersionBridge::initiateCheckForLicensedUpdate() { gVersionManager->CheckForUpdate(true); }
void VersionBridge::hideCheckForLicensedUpdateModal() { gVersionManager->HideCheckForUpdateModal(); }
// The update services post notifications while the manager's lock is held, so this call belongs in
// a handler that UpdateNotificationObserver has moved to the main queue, not in a direct callback.
void VersionBridge::installUpdate() { gVersionManager->InstallUpdate(); }
void VersionBridge::applyPendingJsUpdatesAndValidate() { gVersionManager->ApplyPendingJsUpdatesAndValidate(); }
// Joining the thread means this call may wait for it to finish, so it must not come from that
// thread itself.
void VersionBridge::stopPeriodicCheck() { gVersionManager->StopPeriodicCheck(); }
bool VersionBridge::isJavascriptUpdateReady() { return gVersionManager->IsJavascriptUpdateReady(); }
bool VersionBridge::hasRunnableEditor() { return gVersionManager->HasRunnableEditor(); }
bool VersionBridge::hasDownloadedEditor() { return gVersionManager->HasDownloadedEditor(); }
bool VersionBridge::allowEmbeddedEditor() { return gVersionManager->AllowEmbeddedEditor(); }
// InstalledBundlePath serves both bundles: false selects the editor here, true the reader below.
PlatformString VersionBridge::licensedEditorPath() { return ToNSString(gVersionManager->InstalledBundlePath(false)); }
PlatformString VersionBridge::licensedReaderPath() { return ToNSString(gVersionManager->InstalledBundlePath(true)); }
PlatformString VersionBridge::licensedEditorVersion() { return ToNSString(gVersionManager->CurrentEditorVersion()); }
PlatformString VersionBridge::licensedReaderVersion() { return ToNSString(gVersionManager->CurrentReaderVersion()); }
std::int64_t VersionBridge::licensedEditorFileVersion() { return gVersionManager->CurrentEditorFileVersion(); }
std::int64_t VersionBridge::licensedReaderFileVersion() { return gVersionManager->CurrentReaderFileVersion(); }
// From here down, callers can ask for an ability instead of comparing version texts themselves.
// Fetch is asked separately for editor and reader, the sync and sample formats for the editor
// only.
bool VersionBridge::editorVersionSupportsFetch() { return gVersionManager->EditorVersionSupportsFetch(); }
bool VersionBridge::readerVersionSupportsFetch() { return gVersionManager->ReaderVersionSupportsFetch(); }
bool VersionBridge::editorVersionSupportsNewSyncFormat() {
    return gVersionManager->EditorVersionSupportsNewSyncFormat();
}
bool VersionBridge::editorVersionSupportsNewSampleFormat() {
    return gVersionManager->EditorVersionSupportsNewSampleFormat();
}
bool VersionBridge::editorVersionSupportsCategorySampleFormat() {
    return gVersionManager->EditorVersionSupportsCategorySampleFormat();
}
