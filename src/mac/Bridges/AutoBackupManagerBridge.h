#pragma once
// The shell's one backup manager, with platform text in and out: made by the
// application delegate at start-up with the backup folder and switch from the
// preferences, told of every save by the document windows, stopped at quit.
// All calls come from the main thread; the manager does its own locking.
#include <memory>

#include "Foundation/PlatformText.h"

class AutoBackupManager;

class AutoBackupManagerBridge {
public:
    // initWithBackupDirectory:specialDirectory:backupEnabled: loads the index
    // and starts the worker.
    AutoBackupManagerBridge(const PlatformString& backupDirectory, const PlatformString& specialDirectory,
                            bool backupEnabled);
    ~AutoBackupManagerBridge();
    AutoBackupManagerBridge(const AutoBackupManagerBridge&) = delete;
    AutoBackupManagerBridge& operator=(const AutoBackupManagerBridge&) = delete;

    // Backs up what waits and ends the worker; restore, deletion and special
    // backups go on working afterwards.
    void willTerminate();
    void fileUpdatedWithOriginalPath(const PlatformString& path);
    void setBackupsEnabled(bool enabled);
    bool recoverBackupForOriginalPath(const PlatformString& originalPath, const PlatformString& backupFile,
                                      const PlatformString& toPath);
    bool deleteBackupsForFilePath(const PlatformString& path);
    bool deleteAllButLatestBackupForFilePath(const PlatformString& path);
    PlatformString getBackupJsonData();
    bool saveSpecialBackupOfFile(const PlatformString& path);
    PlatformString specialBackupFolder();
    // The first free special-backup name for the file.
    PlatformString getSpecialBackupPathForFile(const PlatformString& path);

private:
    std::unique_ptr<AutoBackupManager> wrappedManager_;
};
