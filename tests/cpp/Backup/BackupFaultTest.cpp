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

    // How the document changes before the faulted cycle: a new attachment
    // (the latest copy is copied anew), or its JSON alone (the latest copy's
    // JSON is rewritten where it stands).
    enum class Change { NewAttachment, JsonOnly };

    // A history whose next maintenance pass merges: a Full, a Partial and an
    // Increment an hour apart, and five newer backups. Then the document
    // changes once more.
    void MakeHistory(Change change) {
        Manager();
        BackupAt(9, 0, R"({"v":1})", {{"a", "A"}});
        BackupAt(10, 10, R"({"v":2})", {{"a", "A"}, {"b", "B"}});
        BackupAt(10, 20, R"({"v":3})", {{"a", "A"}, {"b", "B"}});
        for (int i = 0; i < 5; ++i) BackupAt(13, i, "{\"newer\":" + std::to_string(i) + "}", {{"a", "A"}, {"b", "B"}});
        manager_.reset();
        latestBefore_ = {ReadJson(document_), ReadAttachments(document_)};
        final_ = change == Change::NewAttachment
                     ? DocumentState{R"({"v":"new"})", {{"a", "A"}, {"b", "B"}, {"c", "C"}}}
                     : DocumentState{R"({"v":"new and longer than before"})", {{"a", "A"}, {"b", "B"}}};
        MakeDocument(document_, final_.json, final_.attachments);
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
    // restores as before, and the latest copy is a whole document (unless
    // the process ended while it was rewritten) that restores as the
    // document before or after the cycle, or not at all while it does not
    // match the newest backup.
    void ExpectNothingLost(const std::map<std::string, DocumentState>& before, bool latestMayBeDamaged = false) {
        const std::map<std::string, DocumentState> now = Restorable();
        for (const auto& [stamp, state] : now) {
            if (before.contains(stamp)) {
                EXPECT_EQ(state, before.at(stamp)) << stamp;
            }
        }
        // Thinning may drop the 10:10 backup (merged into the one of 10:20);
        // every other one stays.
        const std::string mayGo = std::next(before.begin())->first;
        for (const auto& [stamp, state] : before) {
            if (stamp != mayGo) {
                EXPECT_TRUE(now.contains(stamp)) << stamp;
            }
        }
        if (!latestMayBeDamaged) {
            EXPECT_TRUE(VeradureArchiver::IsVeradureArchive(EntryFolder() + "/latest.ostrelBk"));
        }
        const std::string target = root_.file("Latest.ostrel");
        ::unlink(target.c_str());
        if (Manager().RecoverBackup(document_, "latest.ostrelBk", target)) {
            const DocumentState latest{ReadJson(target), ReadAttachments(target)};
            EXPECT_TRUE(latest == latestBefore_ || latest == final_) << latest.json;
        }
        manager_.reset();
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
        const DocumentState& expected = final_;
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
    int RunEveryFault(Fault fault, Change change, PowerCutModel model = PowerCutModel::LoseUnsyncedNames) {
        const char* what = fault == Fault::Die ? "process ended" : fault == Fault::Fail ? "failed" : "power cut";
        int faults = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("write " + std::to_string(n) + ", " + what);
            ostrel::test::TempDir store;
            backupDir_ = store.file("Backup");
            document_ = store.file("Plan.ostrel");
            MakeHistory(change);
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
    ostrel::test::ScopedSkipRealSyncs noRealSyncs_;
    DocumentState latestBefore_;
    DocumentState final_;
};

// The cycle writes: the new file, the latest copy (anew, or its JSON in
// place), the index, a merge and its replacement, the sweep.
TEST_F(BackupFaultTest, EachFailedWriteOfACycleLosesNothingAndTheNextCycleRecovers) {
    EXPECT_GT(RunEveryFault(Fault::Fail, Change::NewAttachment), 20);
    EXPECT_GT(RunEveryFault(Fault::Fail, Change::JsonOnly), 20);
}

TEST_F(BackupFaultTest, EndingTheProcessAtEachWriteOfACycleLosesNothingAndTheNextCycleRecovers) {
    EXPECT_GT(RunEveryFault(Fault::Die, Change::NewAttachment), 20);
    EXPECT_GT(RunEveryFault(Fault::Die, Change::JsonOnly), 20);
}

// What was written but not synced is lost: with the folders' entries as their
// last sync left them, and with every name kept as it is.
TEST_F(BackupFaultTest, APowerCutAtEachWriteOfACycleLosesNothingAndTheNextCycleRecovers) {
    if (!ostrel::test::PowerCutsWorkIn(root_.path())) GTEST_SKIP() << "no extended attributes here";
    for (PowerCutModel model : {PowerCutModel::LoseUnsyncedNames, PowerCutModel::LoseUnsyncedData}) {
        SCOPED_TRACE(model == PowerCutModel::LoseUnsyncedNames ? "unsynced names lost" : "unsynced data lost");
        EXPECT_GT(RunEveryFault(Fault::PowerCut, Change::NewAttachment, model), 5);
        EXPECT_GT(RunEveryFault(Fault::PowerCut, Change::JsonOnly, model), 5);
    }
}

// The process ends while the latest copy's JSON is half rewritten (the file
// may grow no further): it is then no base for a difference, and restores of
// it are refused until a new chain replaces it.
TEST_F(BackupFaultTest, ALatestCopyLeftHalfRefreshedStartsANewChain) {
    MakeHistory(Change::JsonOnly);
    const std::map<std::string, DocumentState> before = Restorable();
    const std::string latest = EntryFolderOrEmpty() + "/latest.ostrelBk";
    const std::string old = ostrel::test::ReadWholeFile(latest);
    const ostrel::test::ChildOutcome ended =
        ostrel::test::RunWithFileSizeLimit(old.size() + 8, [&] { Cycle(); return true; }, false);
    ASSERT_FALSE(ended.exited) << "the cycle was not ended half way";
    ASSERT_NE(ostrel::test::ReadWholeFile(latest), old) << "nothing of the latest copy was rewritten";
    ExpectNothingLost(before, true);
    ExpectNextCycleRecovers();
    EXPECT_EQ(RecordTypes().back(), "Full");
}

}  // namespace
}  // namespace backup_test
