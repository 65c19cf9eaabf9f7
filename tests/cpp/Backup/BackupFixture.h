#pragma once
// Shared pieces of the backup tests: veradure documents built and read with
// the archive operations, a wall clock the tests move, a pinned time zone,
// and a store (backup folder, special folder, one document) to work in.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Archive/IndexedArchiver.h"
#include "Backup/AutoBackupManager.h"
#include "Platform/OVFileSystemDelegate.h"
#include "Util/DateTime.h"
#include "Util/JsonUtils.h"
#include "support/TestSupport.h"

namespace backup_test {

using Attachments = std::map<std::string, std::string>;  // identifier -> bytes

// A veradure document with the given JSON and attachments.
inline void MakeDocument(const std::string& path, const std::string& json, const Attachments& attachments = {}) {
    const std::string empty = path + ".empty";
    ASSERT_TRUE(IndexedArchiver::CreateArchive(empty, {"attachments", "veradure"}));
    std::vector<ArchiveChange> changes;
    for (const auto& [id, bytes] : attachments) {
        ArchiveDataBuffer buffer(bytes.data(), bytes.size());
        buffer.SetName(id + ".bin");
        changes.push_back(ArchiveChange::PutData({"attachments", id, id + ".bin"}, buffer));
    }
    changes.push_back(ArchiveChange::PutData({"veradure", "veradure3.json", ""}, ArchiveDataBuffer(json.data(), json.size())));
    ::unlink(path.c_str());
    ASSERT_TRUE(IndexedArchiver::CopyArchiveWithChanges(empty, path, changes));
    ::unlink(empty.c_str());
}

inline std::string ReadJson(const std::string& path) {
    ArchiveDataBuffer buffer = IndexedArchiver::ReadFile(path, {"veradure", "veradure3.json", ""});
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

// Every attachment with its bytes.
inline Attachments ReadAttachments(const std::string& path) {
    Attachments result;
    for (const ArchiveFileListing& row : IndexedArchiver::ListFilesInBlocks(path, "attachments")) {
        ArchiveDataBuffer buffer = IndexedArchiver::ReadFile(path, {"attachments", row.fileIdentifier, ""});
        result[row.fileIdentifier] = std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
    }
    return result;
}

// Pins the process's time zone for a test's life.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

// US Eastern time with its daylight-saving rules, written out so that no
// zone database is needed: summer time from the second Sunday of March to the
// first Sunday of November.
inline constexpr const char* kEasternZone = "EST5EDT,M3.2.0,M11.1.0";

// A wall clock the test sets; each reading may also move it on by `tick`
// seconds, so that backups made in one go get distinct stamps.
class FakeClock {
public:
    explicit FakeClock(int64_t start = 0, int64_t tick = 0) : now_(start), tick_(tick) {}
    void Set(int64_t seconds) { now_ = seconds; }
    void SetLocal(int year, int month, int day, int hour, int minute, int second = 0) {
        now_ = DateTime::ToTime(DateTime(year, month, day, hour, minute, second, 0));
    }
    int64_t Now() { return now_.fetch_add(tick_); }
    std::function<int64_t()> Function() {
        return [this] { return Now(); };
    }

private:
    std::atomic<int64_t> now_;
    const int64_t tick_;
};

// Waits for a condition that another thread makes true.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A backup folder, a special-backup folder and a document path in a
// temporary folder; managers made here stop before the folder goes.
class BackupStore : public testing::Test {
protected:
    BackupStore()
        : backupDir_(root_.file("Backup")), specialDir_(root_.file("SpecialBackup")), document_(root_.file("Plan.ostrel")) {
        ::mkdir(specialDir_.c_str(), 0755);
    }

    // Backups off unless asked: the worker then sleeps and the test drives
    // backups and maintenance itself.
    AutoBackupManager& Manager(bool enabled = false, AutoBackupTiming timing = {}) {
        if (!timing.wallClock) timing.wallClock = clock_.Function();
        manager_.reset();
        manager_ = std::make_unique<AutoBackupManager>(backupDir_, specialDir_, enabled, std::move(timing));
        return *manager_;
    }

    Json::Value Index() const {
        std::optional<Json::Value> index = JsonParse(ostrel::test::ReadWholeFile(backupDir_ + "/index.json"));
        return index ? *index : Json::Value();
    }
    // The one entry of the index on disk.
    Json::Value OnlyEntry() const {
        Json::Value index = Index();
        EXPECT_EQ(index.size(), 1u);
        return index.size() == 1 ? index[index.getMemberNames()[0]] : Json::Value();
    }
    std::vector<std::string> RecordNames() const {
        std::vector<std::string> names;
        const Json::Value entry = OnlyEntry();
        for (const Json::Value& file : JsonGetArray(entry, "backupFiles")) names.push_back(JsonGetString(file, "fileName"));
        return names;
    }
    std::vector<std::string> RecordTypes() const {
        std::vector<std::string> types;
        const Json::Value entry = OnlyEntry();
        for (const Json::Value& file : JsonGetArray(entry, "backupFiles")) types.push_back(JsonGetString(file, "backupType"));
        return types;
    }
    std::string EntryFolder() const { return backupDir_ + "/" + JsonGetString(OnlyEntry(), "guid"); }
    // The folder of the one entry, or "" while there is none.
    std::string EntryFolderOrEmpty() const {
        if (!ostrel::test::FileExists(backupDir_ + "/index.json")) return "";
        Json::Value index = Index();
        return index.size() == 1 ? backupDir_ + "/" + JsonGetString(index[index.getMemberNames()[0]], "guid") : "";
    }

    ostrel::test::TempDir root_;
    FakeClock clock_{1709650000, 1};  // 2024-03-05, one second per reading
    std::string backupDir_;
    std::string specialDir_;
    std::string document_;
    std::unique_ptr<AutoBackupManager> manager_;
};

}  // namespace backup_test
