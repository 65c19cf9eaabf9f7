// Fault injection: every write that a backup cycle makes fails in turn, or
// the process ends right there, or the power is cut there, and nothing
// already backed up is lost, the latest copy is never torn, and the next
// cycle recovers.
//
// Writes are counted at two levels (support/FaultInjection.h): the
// file-system service (copies, moves, removals, folders, output streams) and
// the commit points of atomic and archive writes (syncs, renames, removals).
#include <gtest/gtest.h>

#include "Archive/VeradureArchiver.h"
#include "BackupFixture.h"
#include "support/FaultInjection.h"

namespace backup_test {
namespace {

using ostrel::test::Fault;
using ostrel::test::PowerCutModel;
using ostrel::test::RunWithFault;
using ostrel::test::FileExists;

struct DocumentState {
    std::string json;
    Attachments attachments;
    bool operator==(const DocumentState&) const = default;
};

class BackupFaultTest : public BackupStore {
protected:
    BackupFaultTest() : zone_(kEasternZone) {}

    void BackupAt(int hour, int minute, const std::string& json, const Attachments& attachments) {
        clock_.SetLocal(2024, 3, 5, hour, minute);
        MakeDocument(document_, json, attachments);
        ASSERT_TRUE(manager_->BackupFile(document_, document_));
    }

    // A history whose next maintenance pass merges: a Full, a Partial and an
    // Increment an hour apart, and five newer backups. Then the document
    // changes once more (a new attachment).
    void MakeHistory() {
        Manager();
        BackupAt(9, 0, R"({"v":1})", {{"a", "A"}});
        BackupAt(10, 10, R"({"v":2})", {{"a", "A"}, {"b", "B"}});
        BackupAt(10, 20, R"({"v":3})", {{"a", "A"}, {"b", "B"}});
        for (int i = 0; i < 5; ++i) BackupAt(13, i, "{\"newer\":" + std::to_string(i) + "}", {{"a", "A"}, {"b", "B"}});
        manager_.reset();
        MakeDocument(document_, R"({"v":"new"})", {{"a", "A"}, {"b", "B"}, {"c", "C"}});
    }

    // One cycle of the worker, as it runs at 14:00.
    void Cycle() {
        clock_.SetLocal(2024, 3, 5, 14, 0);
        AutoBackupManager manager(backupDir_, specialDir_, false, {std::chrono::minutes(1), clock_.Function()});
        manager.BackupFile(document_, document_);
        manager.MaintainBackups();
    }

    // What each record on disk restores to, by the stamp in its name.
    std::map<std::string, DocumentState> Restorable() {
        std::map<std::string, DocumentState> states;
        AutoBackupManager& manager = Manager();
        const std::string target = root_.file("Restored.ostrel");
        for (const std::string& name : RecordNames()) {
            SCOPED_TRACE(name);
            ::unlink(target.c_str());
            EXPECT_TRUE(manager.RecoverBackup(document_, name, target));
            states[name.substr(0, name.find('.'))] = {ReadJson(target), ReadAttachments(target)};
        }
        manager_.reset();
        return states;
    }

    // After a cycle that failed at some write: every backup kept on disk
    // restores as before, and the latest copy is a whole document.
    void ExpectNothingLost(const std::map<std::string, DocumentState>& before) {
        for (const auto& [stamp, state] : Restorable()) {
            if (before.contains(stamp)) {
                EXPECT_EQ(state, before.at(stamp)) << stamp;
            }
        }
        // Thinning may drop the 10:10 backup (merged into the one of 10:20);
        // every other one stays.
        const std::map<std::string, DocumentState> now = Restorable();
        const std::string mayGo = std::next(before.begin())->first;
        for (const auto& [stamp, state] : before) {
            if (stamp != mayGo) {
                EXPECT_TRUE(now.contains(stamp)) << stamp;
            }
        }
        EXPECT_TRUE(VeradureArchiver::IsVeradureArchive(EntryFolder() + "/latest.ostrelBk"));
    }

    // The next cycle, without faults, backs up the current document and leaves
    // nothing but the index's files in the folder.
    void ExpectNextCycleRecovers() {
        clock_.SetLocal(2024, 3, 5, 14, 1);
        {
            AutoBackupManager manager(backupDir_, specialDir_, false, {std::chrono::minutes(1), clock_.Function()});
            manager.BackupFile(document_, document_);
            manager.MaintainBackups();
        }
        const std::map<std::string, DocumentState> now = Restorable();
        ASSERT_FALSE(now.empty());
        const DocumentState expected{R"({"v":"new"})", {{"a", "A"}, {"b", "B"}, {"c", "C"}}};
        EXPECT_EQ(now.rbegin()->second, expected);
        EXPECT_EQ(ReadJson(EntryFolder() + "/latest.ostrelBk"), expected.json);
        std::vector<std::string> files;
        for (const std::string& path : gFileSystemDelegate->listFilesWithExtensions(EntryFolder(), {})) {
            files.push_back(path.substr(path.rfind('/') + 1));
        }
        std::vector<std::string> expectedFiles = RecordNames();
        expectedFiles.push_back("latest.ostrelBk");
        std::sort(files.begin(), files.end());
        std::sort(expectedFiles.begin(), expectedFiles.end());
        EXPECT_EQ(files, expectedFiles);
    }

    // Runs the cycle with the n-th write faulted; false once the cycle makes
    // fewer than n writes.
    bool CycleWithFault(int n, Fault fault, const std::string& store, PowerCutModel model) {
        return RunWithFault(n, fault, [&] { Cycle(); }, store, model).reached;
    }

    // Returns how many writes of the cycle were faulted.
    int RunEveryFault(Fault fault, PowerCutModel model = PowerCutModel::LoseUnsyncedNames) {
        const char* what = fault == Fault::Die ? "process ended" : fault == Fault::Fail ? "failed" : "power cut";
        int faults = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("write " + std::to_string(n) + ", " + what);
            ostrel::test::TempDir store;
            backupDir_ = store.file("Backup");
            document_ = store.file("Plan.ostrel");
            MakeHistory();
            const std::map<std::string, DocumentState> before = Restorable();
            EXPECT_EQ(before.size(), 8u);
            const bool reached = CycleWithFault(n, fault, store.path(), model);
            // A power cut also comes once the cycle is over.
            if (!reached && fault != Fault::PowerCut) break;
            ++faults;
            ExpectNothingLost(before);
            ExpectNextCycleRecovers();
            if (!reached || HasFailure() || n > 500) break;
        }
        std::printf("%d writes of one cycle were faulted (%s)\n", faults, what);
        return faults;
    }

    ScopedTimeZone zone_;
};

// The cycle writes: a copy of the document, the new file, the index, a
// merge and its replacement, the sweep.
TEST_F(BackupFaultTest, EachFailedWriteOfACycleLosesNothingAndTheNextCycleRecovers) {
    EXPECT_GT(RunEveryFault(Fault::Fail), 20);
}

TEST_F(BackupFaultTest, EndingTheProcessAtEachWriteOfACycleLosesNothingAndTheNextCycleRecovers) {
    EXPECT_GT(RunEveryFault(Fault::Die), 20);
}

}  // namespace
}  // namespace backup_test
