/*
 * Turns one index entry into JSON and back. The count and total size are derived on each write and
 * ignored on reading, so they follow the record list. Array order is kept both ways, which matters
 * because restoring and thinning take the list as oldest first.
 */
#include "Backup/BackupEntry.h"

#include <limits>

#include "Util/JsonUtils.h"

BackupEntry::BackupEntry(const std::string& guid, const std::string& originalFilePath,
                         const std::string& latestBackupDate, uint64_t latestBackupFileSize)
    : guid(guid),
      originalFilePath(originalFilePath),
      latestBackupDate(latestBackupDate),
      latestBackupFileSize(latestBackupFileSize) {}

Json::Value BackupEntry::ToJson() const {
    Json::Value value(Json::objectValue);
    value["guid"] = guid;
    value["originalFilePath"] = originalFilePath;
    value["latestBackupDate"] = latestBackupDate;
    value["latestBackupFileSize"] = Json::UInt64(latestBackupFileSize);
    Json::Value files(Json::arrayValue);
    // Starting from the latest copy, a 100-byte copy with records of 40 and 10 bytes totals 150.
    uint64_t total = latestBackupFileSize;
    for (const BackupFileRecord& record : backupFiles) {
        files.append(record.ToJson());
        total += record.fileSize;
    }
    value["backupFiles"] = std::move(files);
    // An entry without records still reports 1. The clamp below keeps a huge count from
    // overflowing Json::Int.
    const size_t count = backupFiles.size() + 1;
    value["numBackupFiles"] = static_cast<Json::Int>(
        count > static_cast<size_t>(std::numeric_limits<Json::Int>::max()) ? std::numeric_limits<Json::Int>::max()
                                                                            : count);
    value["totalBackupSize"] = Json::UInt64(total);
    return value;
}

BackupEntry BackupEntry::FromJson(const Json::Value& value) {
    // Read as signed so that a negative size becomes 0 instead of wrapping to a huge unsigned
    // value.
    const int64_t size = JsonGetInt64(value, "latestBackupFileSize");
    BackupEntry entry(JsonGetString(value, "guid"), JsonGetString(value, "originalFilePath"),
                      JsonGetString(value, "latestBackupDate"), size > 0 ? static_cast<uint64_t>(size) : 0);
    for (const Json::Value& file : JsonGetArray(value, "backupFiles")) {
        entry.backupFiles.push_back(BackupFileRecord::FromJson(file));
    }
    return entry;
}
