#pragma once
// One backed-up document in the backup index: its GUID (which names its
// backup folder), the path it was saved at, its backup files oldest first,
// and the stamp and size of its latest copy.
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "Backup/BackupFileRecord.h"

class BackupEntry {
public:
    BackupEntry() = default;
    BackupEntry(const std::string& guid, const std::string& originalFilePath, const std::string& latestBackupDate,
                uint64_t latestBackupFileSize);

    // With the derived "numBackupFiles" (records plus the latest copy) and
    // "totalBackupSize".
    Json::Value ToJson() const;
    // Members missing or of another type read as "", 0 or no records.
    static BackupEntry FromJson(const Json::Value& value);

    std::string guid;
    std::string originalFilePath;
    std::vector<BackupFileRecord> backupFiles;  // oldest first
    std::string latestBackupDate;               // file-name stamp, local time; "" before the first backup
    uint64_t latestBackupFileSize = 0;
};
