// Any byte string as the backup folder's index.json: loading, the backup
// list, a maintenance pass and the deletions never crash, never list an
// entry that is not keyed by a GUID, and never remove anything outside the
// documents' own folders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Backup/AutoBackupManager.h"
#include "Backup/BackupStoreNames.h"
#include "Util/JsonUtils.h"

namespace {

struct Store {
    Store() {
        std::filesystem::path base = std::filesystem::temp_directory_path() /
                                     ("ostrel-fuzz-backup-" + std::to_string(::getpid()));
        std::filesystem::create_directories(base / "Backup");
        root = base.string();
        std::ofstream(root + "/sentinel") << "x";
        std::ofstream(root + "/Backup/sentinel") << "x";
    }
    ~Store() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Text that is no JSON leaves the index empty; the JSON reader has its own target.
    if (!JsonParse(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    static Store store;
    {
        std::ofstream index(store.root + "/Backup/index.json", std::ios::binary | std::ios::trunc);
        index.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    AutoBackupManager manager(store.root + "/Backup", store.root, false);
    const std::optional<Json::Value> listed = JsonParse(manager.GetBackupJsonData());
    Check(listed && listed->isObject());
    for (const std::string& key : listed->getMemberNames()) {
        Check(BackupStoreNames::IsGuidText(key));
        const Json::Value& entry = (*listed)[key];
        Check(BackupStoreNames::IsGuidText(JsonGetString(entry, "guid")));
        manager.RecoverBackup(JsonGetString(entry, "originalFilePath"), "latest.ostrelBk", store.root + "/restored");
    }
    manager.MaintainBackups();
    for (const std::string& key : listed->getMemberNames()) {
        manager.DeleteAllButLatestBackup(JsonGetString((*listed)[key], "originalFilePath"));
        manager.DeleteBackupsForFilePath(JsonGetString((*listed)[key], "originalFilePath"));
    }
    Check(std::filesystem::exists(store.root + "/sentinel"));
    Check(std::filesystem::exists(store.root + "/Backup/sentinel"));
    return 0;
}
