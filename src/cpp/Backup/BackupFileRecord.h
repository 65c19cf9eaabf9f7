#pragma once
// One automatic backup file of one document, as the backup index lists it.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "Backup/BackupType.h"

struct BackupFileRecord {
    std::string fileName;  // inside the document's backup folder, no folder part
    uint64_t fileSize = 0;  // measured right after the file was written
    BackupType backupType = BackupType::None;

    Json::Value ToJson() const;
    // Members of another type read as missing: "", 0, None.
    static BackupFileRecord FromJson(const Json::Value& value);

    bool operator==(const BackupFileRecord&) const = default;
};
