#pragma once
// Automatic backups of saved veradure documents, and special backups.
//
// The backup folder holds "index.json" and one folder per document, named by
// the document's GUID, with "latest.ostrelBk" (a copy of the document as last
// backed up) and dated "{stamp}.full|partial|increment.ostrelBk" files. A
// worker thread takes the documents offered since the last hand-over once a
// minute, stores each as a Full copy or as a difference against its latest
// copy, and then thins every document's backups (five newest, then one per
// hour, day and week, nothing older than 60 days), merging what a kept file
// depends on into it first.
//
// What a cycle costs is what changed: it decides that first, and when only
// the JSON changed it writes the small difference and rewrites the latest
// copy's JSON where it stands; otherwise the latest copy is copied anew.
//
// Crash safety: index.json, dated backups, the latest copies, merged backups,
// restore targets and special backups are synced before they are renamed
// into place, so the index on disk never names a file that is not complete
// and on disk, also after a power cut; a file goes only after an index
// without it is on disk, and what a crash leaves behind in a document's
// folder is swept by the next pass. A latest copy that a crash left damaged,
// or half refreshed (its JSON is not the newest backup's), is no base for a
// difference and no document to restore: the next backup starts a new chain.
//
// Threads: offering files, the switch and Stop never wait for a backup. The
// index, index.json and the backup folders are guarded by one lock, held by
// the worker for a whole backup or maintenance pass and by the main thread's
// restore, deletions and index text.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <json/json.h>

#include "Backup/BackupEntry.h"
#include "Backup/BackupFileRecord.h"
#include "Backup/BackupType.h"
#include "Util/DateTime.h"

// What tests may set: the time between two hand-overs, and the wall clock
// (seconds since 1970) that names backup files and ages them.
struct AutoBackupTiming {
    std::chrono::milliseconds interval = std::chrono::minutes(1);
    std::function<int64_t()> wallClock;  // empty: the system clock
};

class AutoBackupManager {
public:
    // Loads index.json and starts the worker.
    AutoBackupManager(const std::string& backupDirectory, const std::string& specialDirectory, bool backupsEnabled,
                      AutoBackupTiming timing = {});
    ~AutoBackupManager();  // stops the worker unless Stop has run
    AutoBackupManager(const AutoBackupManager&) = delete;
    AutoBackupManager& operator=(const AutoBackupManager&) = delete;

    // --- main thread -------------------------------------------------------------
    // A saved ".ostrel" veradure archive waits for the next hand-over.
    void FileUpdatedWithOriginalPath(const std::string& path);
    void SetBackupsEnabled(bool enabled);
    // Final hand-over; with backups on, every offered document is backed up
    // before the worker ends.
    void Stop();

    // Writes a complete document at targetPath, replacing what is there: the
    // latest copy or a Full backup as it is, a Partial or Increment merged
    // with the backups it depends on.
    bool RecoverBackup(const std::string& documentPath, const std::string& backupFileName,
                       const std::string& targetPath);
    bool DeleteBackupsForFilePath(const std::string& path);
    // Keeps the latest copy only.
    bool DeleteAllButLatestBackup(const std::string& path);
    // The styled text of the index, the same as index.json.
    std::string GetBackupJsonData();

    std::string GetSpecialBackupFolder() const;
    // name.ext, "name 2.ext", "name 3.ext", ... in the special folder: the
    // first free one, or with stopAtEqualCopy the first that already holds an
    // equal copy, whichever comes first.
    std::string GetSpecialBackupPathForFile(const std::string& filePath, bool stopAtEqualCopy);
    // True without writing when an equal copy is there already.
    bool SaveSpecialBackupOfFile(const std::string& filePath);

    // --- what the worker runs (also callable directly; each takes the lock) --------
    // True when a backup file was made.
    bool BackupFile(const std::string& documentPath, const std::string& sourcePath);
    // Drops entries of foreign documents, thins every entry, writes the index.
    void MaintainBackups();
    // Whether a handed-over document still waits for its backup.
    bool HasQueuedFiles();

    // --- the store's names -----------------------------------------------------------
    std::string GetIndexPath() const;
    std::string GetEntryFolderPath(const std::string& guid) const;
    std::string GetBackupFilePath(const std::string& guid, const std::string& fileName) const;
    std::string GetLatestBackupPath(const std::string& guid) const;
    std::string GetNewBackupPath(const std::string& guid) const;  // {stamp}.ostrelBk
    std::string GetTypedBackupPath(const std::string& guid, BackupType type) const;
    // The record's own stamp with the word of type.
    std::string GetRetypedBackupPath(const std::string& guid, const BackupFileRecord& record,
                                     BackupType type) const;
    // The stamp in the record's file name (all zero when it holds none).
    static DateTime GetBackupFileDate(const BackupFileRecord& record);

    // Keep (true) or drop for each record of the entry, oldest first, by the
    // current wall clock.
    std::vector<bool> SelectBackupsToKeep(const BackupEntry& entry) const;

private:
    // All of these expect indexMutex_ held.
    void LoadIndex();
    bool SaveIndex();  // true when index.json now holds the index
    Json::Value IndexToJson() const;
    std::string FindGuidForPath(const std::string& path) const;
    std::string GetOrCreateEntryGuid(const std::string& path);
    BackupEntry* FindEntryWithGuid(const std::string& guid);
    // inUse: the folders that entries of documents use.
    bool RemoveEntryIfForeign(const BackupEntry& entry, const std::unordered_set<std::string>& inUse);
    // The entry's folder, made when missing; a link in its place is removed first.
    bool MakeEntryFolder(const std::string& guid);
    void RollForward(BackupEntry& entry);
    bool MergeIntoKept(BackupEntry& entry, size_t kept, const std::vector<std::string>& chain, BackupType newType);
    // Merges the chain inside the entry's folder and puts the result, once it
    // reads as a document, at destination; nothing of the merge stays behind.
    bool MergeChainTo(const std::string& guid, const std::vector<std::string>& chain, const std::string& workPrefix,
                      const std::string& destination);
    // The latest copy is a document whose JSON is the newest backup's.
    bool LatestIsBase(const BackupEntry& entry, const std::string& latest) const;
    // Makes the latest copy hold the document: its JSON rewritten in place
    // when only the JSON changed, else a whole copy put in its place.
    bool RefreshLatest(const std::string& latest, const std::string& document, bool onlyJsonChanged);
    // A whole backup file (a Full one, the latest copy) put at the target.
    bool CopyBackupTo(const std::string& backup, const std::string& targetPath) const;
    BackupFileRecord MakeFullBackup(const std::string& source, const std::string& destination);
    BackupFileRecord MakeDifferenceBackup(const std::string& latest, const std::string& source,
                                          const std::string& destination);
    void SweepEntryFolders();

    // The worker's side.
    void WorkerLoop();
    void MovePendingToQueue();
    void HandOverPending();  // expects mutex_ held
    void DrainQueue();
    void BackupNextQueued();

    int64_t WallNow() const;
    std::string NowFileStamp() const;

    const std::chrono::milliseconds backupInterval_;
    const std::function<int64_t()> wallClock_;
    const std::string backupDirectory_;
    const std::string specialDirectory_;

    // Guarded by mutex_.
    bool backupsEnabled_;
    bool stopRequested_ = false;
    std::set<std::string> pendingFiles_;
    std::deque<std::string> queue_;
    std::mutex mutex_;
    std::condition_variable wakeCondition_;

    // Guarded by indexMutex_.
    std::map<std::string, BackupEntry> entries_;
    std::string savedIndexText_;  // what index.json holds, as far as this process knows
    bool sweepDue_ = true;        // a crash or a failed write may have left files behind
    std::mutex indexMutex_;

    std::chrono::steady_clock::time_point deadline_;  // the worker's alone once it runs
    std::thread worker_;
};
