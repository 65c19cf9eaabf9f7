// Restoring a backup to a chosen path, and special backups.
#include <optional>

#include "Archive/VeradureArchiver.h"
#include "Backup/AutoBackupManager.h"
#include "Backup/BackupStoreNames.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"

using namespace BackupStoreNames;

// The target is replaced whatever the kind of backup: the save panel has
// asked the user, and a failed restore leaves the target as it was.
bool AutoBackupManager::RecoverBackup(const std::string& documentPath, const std::string& backupFileName,
                                      const std::string& targetPath) {
    std::lock_guard<std::mutex> lock(indexMutex_);
    const std::string guid = FindGuidForPath(documentPath);
    // Nothing is restored through a link in the folder's place.
    if (guid.empty() || KindAt(GetEntryFolderPath(guid)) != PathKind::Folder) {
        return false;
    }
    // The name comes from the page: it reaches a path only after it matched a record.
    const BackupEntry* entry = FindEntryWithGuid(guid);
    if (backupFileName == kLatestName) {
        // A latest copy that a crash left half refreshed is no document to restore.
        const std::string latest = GetLatestBackupPath(guid);
        return entry != nullptr && LatestIsBase(*entry, latest) && CopyBackupTo(latest, targetPath);
    }
    if (entry == nullptr) {
        return false;
    }
    const std::vector<BackupFileRecord>& files = entry->backupFiles;
    size_t k = 0;
    while (k < files.size() && files[k].fileName != backupFileName) {
        ++k;
    }
    if (k == files.size()) {
        return false;
    }
    size_t base = k + 1;
    for (size_t j = k + 1; j-- > 0;) {
        if (files[j].backupType == BackupType::Full) {
            base = j;
            break;
        }
    }
    if (base > k) {
        return false;  // no complete backup to start from
    }
    const std::string chosen = GetBackupFilePath(guid, files[k].fileName);
    if (base == k) {
        return CopyBackupTo(chosen, targetPath);
    }
    std::vector<std::string> chain{GetBackupFilePath(guid, files[base].fileName)};
    for (size_t m = base + 1; m < k; ++m) {
        if (files[m].backupType == BackupType::Partial) {
            chain.push_back(GetBackupFilePath(guid, files[m].fileName));
        }
    }
    chain.push_back(chosen);
    return MergeChainTo(guid, chain, kCachePrefix, targetPath);
}

bool AutoBackupManager::CopyBackupTo(const std::string& backup, const std::string& targetPath) const {
    // Read as it is in the store, never through a link.
    const std::optional<HeldFile> held = HeldFile::Open(backup, HeldFile::Links::Refuse);
    return held && VeradureArchiver::IsVeradureArchive(held->Path()) && ReplaceFileAtomically(targetPath, held->Path());
}

std::string AutoBackupManager::GetSpecialBackupFolder() const { return specialDirectory_; }

std::string AutoBackupManager::GetSpecialBackupPathForFile(const std::string& filePath, bool stopAtEqualCopy) {
    OVFileSystemDelegate& fs = *gFileSystemDelegate;
    const std::string name = GetFileNameWithoutExtension(filePath);
    const std::string extension = GetFileExtension(filePath);
    for (uint64_t n = 1;; ++n) {
        std::string candidateName = name;
        if (n > 1) {
            candidateName.append(" ").append(IntToString(static_cast<long long>(n)));
        }
        candidateName.append(".").append(extension);
        // A name such as ".." would lead out of the folder.
        if (!IsSafePathComponent(candidateName)) {
            continue;
        }
        const std::string candidate = JoinPath(specialDirectory_, candidateName);
        if (!fs.fileExists(candidate) || (stopAtEqualCopy && fs.filesAreEqual(filePath, candidate))) {
            return candidate;
        }
    }
}

bool AutoBackupManager::SaveSpecialBackupOfFile(const std::string& filePath) {
    OVFileSystemDelegate& fs = *gFileSystemDelegate;
    const std::string path = GetSpecialBackupPathForFile(filePath, true);
    if (fs.filesAreEqual(filePath, path)) {
        return true;
    }
    return ReplaceFileAtomically(path, filePath);
}
