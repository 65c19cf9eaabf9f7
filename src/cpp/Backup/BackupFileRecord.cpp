/*
 * Converts one backup record to and from its JSON object in the index, storing the type as text.
 */
#include "Backup/BackupFileRecord.h"

#include "Util/JsonUtils.h"

Json::Value BackupFileRecord::ToJson() const {
    Json::Value value(Json::objectValue);
    value["fileName"] = fileName;
    value["fileSize"] = Json::UInt64(fileSize);
    value["backupType"] = BackupTypeToString(backupType);
    return value;
}

BackupFileRecord BackupFileRecord::FromJson(const Json::Value& value) {
    BackupFileRecord record;
    record.fileName = JsonGetString(value, "fileName");
    // Stored as a signed number; a negative one cannot be a size.
    const int64_t size = JsonGetInt64(value, "fileSize");
    // A size of 0 also matters to SelectBackupsToKeep, which then keeps the record only if it is
    // among the newest five.
    record.fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    record.backupType = BackupTypeFromString(JsonGetString(value, "backupType"));
    return record;
}
