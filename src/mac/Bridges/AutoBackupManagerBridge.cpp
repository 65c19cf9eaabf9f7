/*
 * Passes calls on to the one AutoBackupManager it owns, turning platform text into std::string on
 * the way in and text results back on the way out. The manager is made in the constructor and
 * lives until the bridge is destroyed. Nothing is cached or checked on the way, so the true or
 * false a caller sees is the manager's own answer.
 */
#include "Bridges/AutoBackupManagerBridge.h"

#include "Backup/AutoBackupManager.h"

AutoBackupManagerBridge::AutoBackupManagerBridge(const PlatformString& backupDirectory,
                                                 const PlatformString& specialDirectory, bool backupEnabled)
    : wrappedManager_(std::make_unique<AutoBackupManager>(ToStdString(backupDirectory), ToStdString(specialDirectory),
                                                          backupEnabled)) {}

// Defined here, where AutoBackupManager is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
AutoBackupManagerBridge::~AutoBackupManagerBridge() = default;

// Stops the manager but does not release it, so wrappedManager_ stays valid for calls that come
// later.
void AutoBackupManagerBridge::willTerminate() { wrappedManager_->Stop(); }

void AutoBackupManagerBridge::fileUpdatedWithOriginalPath(const PlatformString& path) {
    wrappedManager_->FileUpdatedWithOriginalPath(ToStdString(path));
}

void AutoBackupManagerBridge::setBackupsEnabled(bool enabled) { wrappedManager_->SetBackupsEnabled(enabled); }

// The three texts keep their order: the original's path, the backup file, then the destination.
bool AutoBackupManagerBridge::recoverBackupForOriginalPath(const PlatformString& originalPath,
                                                           const PlatformString& backupFile,
                                                           const PlatformString& toPath) {
    return wrappedManager_->RecoverBackup(ToStdString(originalPath), ToStdString(backupFile), ToStdString(toPath));
}

bool AutoBackupManagerBridge::deleteBackupsForFilePath(const PlatformString& path) {
    return wrappedManager_->DeleteBackupsForFilePath(ToStdString(path));
}

bool AutoBackupManagerBridge::deleteAllButLatestBackupForFilePath(const PlatformString& path) {
    return wrappedManager_->DeleteAllButLatestBackup(ToStdString(path));
}

PlatformString AutoBackupManagerBridge::getBackupJsonData() { return ToNSString(wrappedManager_->GetBackupJsonData()); }

bool AutoBackupManagerBridge::saveSpecialBackupOfFile(const PlatformString& path) {
    return wrappedManager_->SaveSpecialBackupOfFile(ToStdString(path));
}

PlatformString AutoBackupManagerBridge::specialBackupFolder() {
    return ToNSString(wrappedManager_->GetSpecialBackupFolder());
}

PlatformString AutoBackupManagerBridge::getSpecialBackupPathForFile(const PlatformString& path) {
    return ToNSString(wrappedManager_->GetSpecialBackupPathForFile(ToStdString(path), false));
}
