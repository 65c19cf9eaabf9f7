// The worker: hand-over at the deadline, ascending order, the switch, and
// the final drain at stop. The interval is shortened; the wall clock moves
// one second per reading so that every backup gets its own stamp.
#include <gtest/gtest.h>

#include "BackupFixture.h"

namespace backup_test {
namespace {

using ostrel::test::FileExists;
using ostrel::test::WriteWholeFile;

using std::chrono::milliseconds;

// Drives an AutoBackupManager on the fixture's store and judges it by the JSON index it reports.
// Worker builds a manager with the interval a test asks for; the tests then offer paths and look
// at the index after a wait, a switch or Stop. BackedUpInOrder and RecordCount parse that index
// afresh on each call through manager_, so Worker has to run before them. Short intervals let the
// deadline pass within a test, while one-minute intervals keep it out of reach, so that a backup
// can be put down to Stop.
class BackupWorkerTest : public BackupStore {
protected:
    AutoBackupManager& Worker(bool enabled, milliseconds interval) {
        AutoBackupTiming timing;
        timing.interval = interval;
        return Manager(enabled, std::move(timing));
    }
    // Documents whose entries have a backup file, in the order of their first backup files' stamps.
    std::vector<std::string> BackedUpInOrder() {
        // The map sorts by backup file name, so the result follows the stamps whatever order the
        // index keys come in. Two documents with the same first name would collapse into one
        // entry.
        std::map<std::string, std::string> byStamp;
        Json::Value index = *JsonParse(manager_->GetBackupJsonData());
        for (const std::string& key : index.getMemberNames()) {
            const Json::Value& files = JsonGetArray(index[key], "backupFiles");
            if (files.size() > 0) byStamp[JsonGetString(files[0], "fileName")] = JsonGetString(index[key], "originalFilePath");
        }
        std::vector<std::string> paths;
        for (const auto& [stamp, path] : byStamp) paths.push_back(path);
        return paths;
    }
    size_t RecordCount() {
        size_t count = 0;
        Json::Value index = *JsonParse(manager_->GetBackupJsonData());
        for (const std::string& key : index.getMemberNames()) count += JsonGetArray(index[key], "backupFiles").size();
        return count;
    }
};

TEST_F(BackupWorkerTest, SavesWithinOneIntervalMakeOneBackupAtTheDeadlineInPathOrder) {
    const std::string a = root_.file("A.ostrel");
    const std::string b = root_.file("B.ostrel");
    MakeDocument(a, R"({"a":1})");
    MakeDocument(b, R"({"b":1})");
    AutoBackupManager& manager = Worker(true, milliseconds(400));
    // B is offered first in every round, so finding A ahead of B shows path order and not arrival
    // order. Ten offers must end as two records.
    for (int i = 0; i < 5; ++i) {
        manager.FileUpdatedWithOriginalPath(b);
        manager.FileUpdatedWithOriginalPath(a);
    }
    EXPECT_EQ(RecordCount(), 0u);  // waits for the deadline
    ASSERT_TRUE(WaitFor([&] { return RecordCount() == 2; }));
    EXPECT_EQ(BackedUpInOrder(), (std::vector<std::string>{a, b}));
    // A later cycle with nothing offered makes nothing more.
    std::this_thread::sleep_for(milliseconds(900));
    EXPECT_EQ(RecordCount(), 2u);
}

TEST_F(BackupWorkerTest, OnlyVeradureArchivesWithTheDocumentExtensionAreTaken) {
    // The name contains ".ostrel" but runs on past it, so a mere substring check would wrongly
    // take it.
    const std::string other = root_.file("Plan.ostrelzip");
    MakeDocument(other, "{}");
    WriteWholeFile(document_, "not an archive");
    AutoBackupManager& manager = Worker(true, milliseconds(50));
    manager.FileUpdatedWithOriginalPath(other);
    manager.FileUpdatedWithOriginalPath(document_);
    manager.FileUpdatedWithOriginalPath("");
    // Stop drains the queue before the index is read, so no wait for a deadline is needed.
    manager.Stop();
    EXPECT_EQ(manager.GetBackupJsonData(), "{}\n");
}

TEST_F(BackupWorkerTest, FilesOfferedWhileOffAreBackedUpWhenSwitchedOn) {
    MakeDocument(document_, R"({"v":1})");
    AutoBackupManager& manager = Worker(false, milliseconds(100));
    manager.FileUpdatedWithOriginalPath(document_);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(RecordCount(), 0u);
    manager.SetBackupsEnabled(false);  // no change, nothing happens
    manager.SetBackupsEnabled(true);
    // No offer follows the switch, so this record can only come from the one made while backups
    // were off.
    ASSERT_TRUE(WaitFor([&] { return RecordCount() == 1; }, milliseconds(5000)));

    // Off again: a new save waits.
    manager.SetBackupsEnabled(false);
    MakeDocument(document_, R"({"v":2})");
    manager.FileUpdatedWithOriginalPath(document_);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(RecordCount(), 1u);
}

TEST_F(BackupWorkerTest, StopBacksUpWhatWaitsOnlyWhileBackupsAreOn) {
    MakeDocument(document_, R"({"v":1})");
    {
        AutoBackupManager& manager = Worker(true, std::chrono::minutes(1));
        manager.FileUpdatedWithOriginalPath(document_);
        manager.Stop();
        EXPECT_EQ(RecordCount(), 1u);
        // After the stop: offers are dropped, the rest still works.
        MakeDocument(document_, R"({"v":2})");
        manager.FileUpdatedWithOriginalPath(document_);
        // An empty queue shows that the offer was dropped, not held for later.
        EXPECT_FALSE(manager.HasQueuedFiles());
        EXPECT_TRUE(manager.RecoverBackup(document_, "latest.ostrelBk", root_.file("R.ostrel")));
        // The document on disk already holds version 2, so reading version 1 proves the content
        // came from the backup.
        EXPECT_EQ(ReadJson(root_.file("R.ostrel")), R"({"v":1})");
    }
    AutoBackupManager& off = Worker(false, std::chrono::minutes(1));
    off.FileUpdatedWithOriginalPath(document_);
    off.Stop();
    // The one record is the first manager's, still in the store; the second manager added none.
    EXPECT_EQ(RecordCount(), 1u);
}

TEST_F(BackupWorkerTest, ADocumentGoneBeforeItsTurnIsSkipped) {
    MakeDocument(document_, R"({"v":1})");
    AutoBackupManager& manager = Worker(true, std::chrono::minutes(1));
    manager.FileUpdatedWithOriginalPath(document_);
    // Removing the file between the offer and Stop leaves its path queued with nothing behind it
    // when the drain reaches it.
    ASSERT_EQ(::unlink(document_.c_str()), 0);
    manager.Stop();
    EXPECT_EQ(manager.GetBackupJsonData(), "{}\n");
    EXPECT_FALSE(FileExists(backupDir_ + "/index.json"));
}

}  // namespace
}  // namespace backup_test
