#include "Backup/AutoBackupManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <unordered_set>

#include "Archive/IndexedArchiver.h"
#include "Archive/VeradureArchiver.h"
#include "Archive/VeradureDocument.h"
#include "Backup/BackupStoreNames.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/GuidFactory.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"

using namespace BackupStoreNames;

namespace {

const ArchiveFileKey kJsonKey{VeradureDocument::kVeradureBlock, VeradureDocument::kVeradureMember, ""};

bool SameBytes(const ArchiveDataBuffer& a, const ArchiveDataBuffer& b) {
    return a.Size() == b.Size() && (a.Size() == 0 || std::memcmp(a.Data(), b.Data(), a.Size()) == 0);
}

// The two documents' attachments have the same entries in the same order:
// identifiers, display names, how and how much is stored.
bool SameAttachments(const std::string& a, const std::string& b) {
    const std::vector<ArchiveMemberLocation> first =
        IndexedArchiver::LocateBlockFiles(a, VeradureDocument::kAttachmentsBlock);
    const std::vector<ArchiveMemberLocation> second =
        IndexedArchiver::LocateBlockFiles(b, VeradureDocument::kAttachmentsBlock);
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                      [](const ArchiveMemberLocation& x, const ArchiveMemberLocation& y) {
                          return x.fileIdentifier == y.fileIdentifier &&
                                 x.location.displayName == y.location.displayName &&
                                 x.location.storedSize == y.location.storedSize &&
                                 x.location.decodedSize == y.location.decodedSize &&
                                 x.location.method == y.location.method;
                      });
}

}  // namespace

AutoBackupManager::AutoBackupManager(const std::string& backupDirectory, const std::string& specialDirectory,
                                     bool backupsEnabled, AutoBackupTiming timing)
    : backupInterval_(timing.interval),
      wallClock_(std::move(timing.wallClock)),
      backupDirectory_(backupDirectory),
      specialDirectory_(specialDirectory),
      backupsEnabled_(backupsEnabled) {
    {
        std::lock_guard<std::mutex> lock(indexMutex_);
        LoadIndex();
    }
    deadline_ = std::chrono::steady_clock::now() + backupInterval_;
    worker_ = std::thread(&AutoBackupManager::WorkerLoop, this);
}

AutoBackupManager::~AutoBackupManager() { Stop(); }

// --- offering, the switch, stopping ------------------------------------------------------

void AutoBackupManager::FileUpdatedWithOriginalPath(const std::string& path) {
    if (GetFileExtension(path) != kDocumentExtension || !VeradureArchiver::IsVeradureArchive(path)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopRequested_) {
        pendingFiles_.insert(path);
    }
}

void AutoBackupManager::SetBackupsEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (enabled == backupsEnabled_) {
        return;
    }
    backupsEnabled_ = enabled;
    if (enabled) {
        wakeCondition_.notify_all();
    }
}

void AutoBackupManager::Stop() {
    {
        // The flag and the final hand-over go under one lock: a worker that
        // sees the flag, even at the end of a cycle and without a wake-up,
        // finds every offered path already queued for its last drain.
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        HandOverPending();
        wakeCondition_.notify_all();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool AutoBackupManager::HasQueuedFiles() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !queue_.empty();
}

// --- the worker --------------------------------------------------------------------------------

void AutoBackupManager::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopRequested_) {
        if (!backupsEnabled_) {
            wakeCondition_.wait(lock, [this] { return stopRequested_ || backupsEnabled_; });
            continue;
        }
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        if (deadline_ < now) {
            MovePendingToQueue();
            deadline_ = now + backupInterval_;
        }
        DrainQueue();
        MaintainBackups();
        lock.lock();
        // A stop or a switch made while the cycle ran ends the wait at once.
        wakeCondition_.wait_until(lock, deadline_, [this] { return stopRequested_ || !backupsEnabled_; });
    }
    const bool drain = backupsEnabled_;
    lock.unlock();
    if (drain) {
        DrainQueue();
    }
}

void AutoBackupManager::MovePendingToQueue() {
    std::lock_guard<std::mutex> lock(mutex_);
    HandOverPending();
}

void AutoBackupManager::HandOverPending() {
    queue_.insert(queue_.end(), pendingFiles_.begin(), pendingFiles_.end());
    pendingFiles_.clear();
}

void AutoBackupManager::DrainQueue() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) {
                return;
            }
        }
        BackupNextQueued();
    }
}

void AutoBackupManager::BackupNextQueued() {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) {
            return;
        }
        path = std::move(queue_.front());
        queue_.pop_front();
    }
    BackupFile(path, path);
}

// --- the clock ---------------------------------------------------------------------------------

int64_t AutoBackupManager::WallNow() const {
    return wallClock_ ? wallClock_() : static_cast<int64_t>(std::time(nullptr));
}

std::string AutoBackupManager::NowFileStamp() const { return DateTime::ToFileStamp(DateTime::FromTime(WallNow())); }

// --- names -------------------------------------------------------------------------------------

std::string AutoBackupManager::GetIndexPath() const { return backupDirectory_ + "/" + kIndexName; }

std::string AutoBackupManager::GetEntryFolderPath(const std::string& guid) const {
    return JoinPath(backupDirectory_, guid);
}

std::string AutoBackupManager::GetBackupFilePath(const std::string& guid, const std::string& fileName) const {
    return JoinPath(GetEntryFolderPath(guid), fileName);
}

std::string AutoBackupManager::GetLatestBackupPath(const std::string& guid) const {
    return GetBackupFilePath(guid, kLatestName);
}

std::string AutoBackupManager::GetNewBackupPath(const std::string& guid) const {
    return GetBackupFilePath(guid, NowFileStamp() + "." + kBackupExtension);
}

std::string AutoBackupManager::GetTypedBackupPath(const std::string& guid, BackupType type) const {
    return GetBackupFilePath(guid, NowFileStamp() + "." + BackupTypeFileWord(type) + "." + kBackupExtension);
}

std::string AutoBackupManager::GetRetypedBackupPath(const std::string& guid, const BackupFileRecord& record,
                                                    BackupType type) const {
    const std::string stamp = DateTime::ToFileStamp(DateTime(record.fileName));
    return GetBackupFilePath(guid, stamp + "." + BackupTypeFileWord(type) + "." + kBackupExtension);
}

DateTime AutoBackupManager::GetBackupFileDate(const BackupFileRecord& record) {
    return DateTime(GetFileNameWithoutExtension(record.fileName));
}

// --- the index ---------------------------------------------------------------------------------

void AutoBackupManager::LoadIndex() {
    entries_.clear();
    bool ok = false;
    const std::string text = gFileSystemDelegate->readTextFile(GetIndexPath(), ok);
    if (!ok) {
        return;
    }
    savedIndexText_ = text;
    const std::optional<Json::Value> root = JsonParse(text);
    if (!root || !root->isObject()) {
        return;
    }
    for (const std::string& key : root->getMemberNames()) {
        // Key and guid name folders that get removed: anything but a GUID
        // there could name the backup folder itself or one outside it.
        BackupEntry entry = BackupEntry::FromJson((*root)[key]);
        if (!IsGuidText(key) || !IsGuidText(entry.guid)) {
            continue;
        }
        std::erase_if(entry.backupFiles, [](const BackupFileRecord& record) {
            return !IsSafePathComponent(record.fileName) || record.fileName == kLatestName;
        });
        entries_.emplace(key, std::move(entry));
    }
}

Json::Value AutoBackupManager::IndexToJson() const {
    Json::Value root(Json::objectValue);
    for (const auto& [key, entry] : entries_) {
        root[key] = entry.ToJson();
    }
    return root;
}

bool AutoBackupManager::SaveIndex() {
    std::string text = JsonWriteStyled(IndexToJson());
    if (text == savedIndexText_) {
        return true;
    }
    if (!WriteFileAtomically(GetIndexPath(), text)) {
        // What the file holds now is not known.
        savedIndexText_.clear();
        return false;
    }
    savedIndexText_ = std::move(text);
    return true;
}

std::string AutoBackupManager::GetBackupJsonData() {
    std::lock_guard<std::mutex> lock(indexMutex_);
    return JsonWriteStyled(IndexToJson());
}

std::string AutoBackupManager::FindGuidForPath(const std::string& path) const {
    for (const auto& [key, entry] : entries_) {
        if (entry.originalFilePath == path) {
            return key;
        }
    }
    return {};
}

std::string AutoBackupManager::GetOrCreateEntryGuid(const std::string& path) {
    std::string guid = FindGuidForPath(path);
    if (guid.empty()) {
        guid = GuidFactory::NewGuidString();
        entries_.emplace(guid, BackupEntry(guid, path, "", 0));
    }
    return guid;
}

BackupEntry* AutoBackupManager::FindEntryWithGuid(const std::string& guid) {
    for (auto& [key, entry] : entries_) {
        if (entry.guid == guid) {
            return &entry;
        }
    }
    return nullptr;
}

// --- deletions ---------------------------------------------------------------------------------

bool AutoBackupManager::DeleteBackupsForFilePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(indexMutex_);
    const std::string key = FindGuidForPath(path);
    if (key.empty()) {
        return false;
    }
    // The folder goes only once an index that no longer names it is on disk.
    auto node = entries_.extract(key);
    if (!SaveIndex()) {
        entries_.insert(std::move(node));
        return false;
    }
    gFileSystemDelegate->removeDirectory(GetEntryFolderPath(key));
    return true;
}

bool AutoBackupManager::DeleteAllButLatestBackup(const std::string& path) {
    std::lock_guard<std::mutex> lock(indexMutex_);
    const std::string key = FindGuidForPath(path);
    if (key.empty()) {
        return false;
    }
    BackupEntry* entry = FindEntryWithGuid(key);
    if (entry == nullptr) {
        return false;
    }
    std::vector<BackupFileRecord> removed = std::move(entry->backupFiles);
    entry->backupFiles.clear();
    // The files go only once an index that no longer names them is on disk.
    if (!SaveIndex()) {
        entry->backupFiles = std::move(removed);
        return false;
    }
    // Never through a link in the folder's place.
    if (KindAt(GetEntryFolderPath(key)) == PathKind::Folder) {
        for (const BackupFileRecord& record : removed) {
            gFileSystemDelegate->removeFile(GetBackupFilePath(key, record.fileName));
        }
    }
    return true;
}

// --- making one backup ---------------------------------------------------------------------------

bool AutoBackupManager::BackupFile(const std::string& documentPath, const std::string& sourcePath) {
    OVFileSystemDelegate& fs = *gFileSystemDelegate;
    std::lock_guard<std::mutex> lock(indexMutex_);
    std::string source;
    if (fs.fileExists(sourcePath)) {
        source = sourcePath;
    } else if (fs.fileExists(documentPath)) {
        source = documentPath;
    } else {
        return false;
    }
    const std::string guid = GetOrCreateEntryGuid(documentPath);
    const std::string latest = GetLatestBackupPath(guid);
    if (!MakeEntryFolder(guid)) {
        return false;
    }
    {
        const BackupEntry& entry = entries_.at(guid);
        if (!entry.backupFiles.empty()) {
            const DateTime modified = DateTime::FromTime(fs.lastModifiedTimestamp(source));
            const DateTime lastDate = GetBackupFileDate(entry.backupFiles.back());
            if (DateTime::Compare(lastDate, modified) == 1 && fs.filesAreEqual(source, latest)) {
                return false;
            }
        }
    }
    // The document as it is now, held open: it may be saved again meanwhile,
    // and both the new backup file and the latest copy must hold what this
    // backup was made from.
    const std::optional<HeldFile> held = HeldFile::Open(source, HeldFile::Links::Follow);
    if (!held || !VeradureArchiver::IsVeradureArchive(held->Path())) {
        return false;
    }
    const std::string& document = held->Path();
    const std::string temp = GetNewBackupPath(guid);
    const auto fail = [&] {
        fs.removeFile(temp);
        sweepDue_ = true;
        return false;
    };
    // What changed is decided before anything is copied. A latest copy that
    // is damaged, or that the newest backup does not lead up to (a crash
    // while it was refreshed), is no base for a difference: a new chain starts.
    // The latest copy is read as it is in the folder, never through a link.
    const std::optional<HeldFile> heldLatest = HeldFile::Open(latest, HeldFile::Links::Refuse);
    const bool haveLatest = heldLatest && LatestIsBase(entries_.at(guid), heldLatest->Path());
    BackupFileRecord record =
        haveLatest ? MakeDifferenceBackup(heldLatest->Path(), document, temp) : MakeFullBackup(document, temp);
    if (record.backupType == BackupType::None) {
        return fs.fileExists(temp) ? fail() : false;
    }
    // A file that was not written completely is no backup.
    if (record.fileSize == 0 || !VeradureArchiver::IsVeradureArchive(temp)) {
        return fail();
    }
    const std::string final = GetTypedBackupPath(guid, record.backupType);
    if (fs.fileExists(final) || !SyncAndRenameIntoPlace(temp, final)) {
        return fail();
    }
    record.fileName = GetFileName(final);

    const bool refreshed = RefreshLatest(latest, document,
                                         haveLatest && record.backupType == BackupType::Increment &&
                                             SameAttachments(heldLatest->Path(), document));
    BackupEntry& entry = entries_.at(guid);
    const uint64_t previousSize = entry.latestBackupFileSize;
    const std::string previousDate = entry.latestBackupDate;
    entry.backupFiles.push_back(record);
    if (refreshed) {
        entry.latestBackupFileSize = fs.fileSize(latest);
        entry.latestBackupDate = NowFileStamp();
    }
    if (!SaveIndex()) {
        // The new file goes with the sweep, once an index without it is written.
        entry.backupFiles.pop_back();
        entry.latestBackupFileSize = previousSize;
        entry.latestBackupDate = previousDate;
        sweepDue_ = true;
        return false;
    }
    return true;
}

bool AutoBackupManager::LatestIsBase(const BackupEntry& entry, const std::string& latest) const {
    if (!VeradureArchiver::IsVeradureArchive(latest)) {
        return false;
    }
    // Without records (all but the latest copy deleted) there is nothing to
    // hold it against.
    if (entry.backupFiles.empty()) {
        return true;
    }
    const std::optional<ArchiveDataBuffer> latestJson = IndexedArchiver::TryReadFile(latest, kJsonKey);
    const std::optional<ArchiveDataBuffer> newestJson =
        IndexedArchiver::TryReadFile(GetBackupFilePath(entry.guid, entry.backupFiles.back().fileName), kJsonKey);
    return latestJson && newestJson && SameBytes(*latestJson, *newestJson);
}

bool AutoBackupManager::RefreshLatest(const std::string& latest, const std::string& document, bool onlyJsonChanged) {
    // The JSON is rewritten where it stands, and nothing else is written.
    if (onlyJsonChanged) {
        std::optional<ArchiveDataBuffer> json = IndexedArchiver::TryReadFile(document, kJsonKey);
        if (json) {
            json->SetName(IndexedArchiver::GetFileInfo(document, kJsonKey));
            if (IndexedArchiver::TryUpdateInPlace(latest, {ArchiveChange::PutData(kJsonKey, *json)},
                                                  ArchiveInPlaceSizes::Any)) {
                return SyncFile(latest);
            }
        }
    }
    return ReplaceFileAtomically(latest, document);
}

// Both makers write into the entry folder that BackupFile has made.
BackupFileRecord AutoBackupManager::MakeFullBackup(const std::string& source, const std::string& destination) {
    OVFileSystemDelegate& fs = *gFileSystemDelegate;
    if (fs.fileExists(destination)) {
        fs.removeFile(destination);
    }
    if (!CopyFileContents(source, destination)) {
        return {};
    }
    return {GetFileName(destination), fs.fileSize(destination), BackupType::Full};
}

BackupFileRecord AutoBackupManager::MakeDifferenceBackup(const std::string& latest, const std::string& source,
                                                         const std::string& destination) {
    const ArchiveDifference result = VeradureArchiver::MakeDifferenceArchive(latest, source, destination);
    if (!result.changed || result.filesWritten == 0) {
        return {};
    }
    BackupType type = BackupType::Partial;
    if (result.sharedAttachments == 0) {
        type = BackupType::Full;  // the difference holds the whole document
    } else if (result.filesWritten < 2) {
        type = BackupType::Increment;  // the veradure JSON alone
    }
    return {GetFileName(destination), gFileSystemDelegate->fileSize(destination), type};
}

// --- the maintenance pass ------------------------------------------------------------------------

void AutoBackupManager::MaintainBackups() {
    std::lock_guard<std::mutex> lock(indexMutex_);
    // Entries of foreign documents go in one step; a folder that a document's
    // entry also uses stays.
    std::unordered_set<std::string> inUse;
    for (const auto& [key, entry] : entries_) {
        if (GetFileExtension(entry.originalFilePath) == kDocumentExtension) {
            inUse.insert(entry.guid);
        }
    }
    std::erase_if(entries_, [&](const auto& item) { return RemoveEntryIfForeign(item.second, inUse); });
    for (auto& [key, entry] : entries_) {
        RollForward(entry);
    }
    // Files leave only once an index that no longer names them is on disk.
    if (SaveIndex() && sweepDue_) {
        SweepEntryFolders();
        sweepDue_ = false;
    }
}

bool AutoBackupManager::RemoveEntryIfForeign(const BackupEntry& entry, const std::unordered_set<std::string>& inUse) {
    if (GetFileExtension(entry.originalFilePath) == kDocumentExtension) {
        return false;
    }
    // A link in the folder's place goes itself; nothing behind it does.
    if (!inUse.contains(entry.guid)) {
        gFileSystemDelegate->removeDirectory(GetEntryFolderPath(entry.guid));
    }
    return true;
}

bool AutoBackupManager::MakeEntryFolder(const std::string& guid) {
    OVFileSystemDelegate& fs = *gFileSystemDelegate;
    const std::string folder = GetEntryFolderPath(guid);
    switch (KindAt(folder)) {
        case PathKind::Folder:
            return true;
        case PathKind::Link:
            // Foreign to the store: the link goes, never what it points at.
            fs.removeFile(folder);
            [[fallthrough]];
        case PathKind::None:
            return fs.createDirectory(folder) && KindAt(folder) == PathKind::Folder;
        default:
            return false;
    }
}

void AutoBackupManager::SweepEntryFolders() {
    std::map<std::string, std::set<std::string>> referenced;  // folder GUID -> names in use
    for (const auto& [key, entry] : entries_) {
        std::set<std::string>& names = referenced[entry.guid];
        for (const BackupFileRecord& record : entry.backupFiles) {
            names.insert(record.fileName);
        }
    }
    for (const auto& [guid, names] : referenced) {
        // A folder that is a link is not swept: what lies behind it is not the store's.
        if (KindAt(GetEntryFolderPath(guid)) != PathKind::Folder) {
            continue;
        }
        for (const std::string& path : gFileSystemDelegate->listFilesWithExtensions(GetEntryFolderPath(guid), {})) {
            const std::string name = GetFileName(path);
            if (!names.contains(name) && IsLeftoverName(name)) {
                gFileSystemDelegate->removeFile(path);
            }
        }
    }
}
