// Fault injection: every write that a backup cycle makes fails in turn, or
// the process ends right there, and nothing already backed up is lost, the
// latest copy is never torn, and the next cycle recovers.
//
// Writes are counted at two levels: the file-system service (copies, moves,
// removals, folders, output streams) through a test double, and the commit
// points of atomic and archive writes (fsync, rename) through functions of
// the same name in this program, which the core's calls reach before the C
// library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "Archive/VeradureArchiver.h"
#include "BackupFixture.h"
#include "Services/OVBRGFileSystemDelegate.h"

namespace backup_test {
namespace {

constexpr int kKilledExitCode = 42;

// Counts writes; the n-th fails, or ends the process (a crash at that point).
class FaultPlan {
public:
    enum class Action { Go, Fail, Die };

    void Arm(int failAt, bool die) {
        count_ = 0;
        failAt_ = failAt;
        die_ = die;
        armed_ = true;
    }
    void Disarm() { armed_ = false; }
    int count() const { return count_; }

    Action Next() {
        if (!armed_) return Action::Go;
        if (++count_ != failAt_) return Action::Go;
        return die_ ? Action::Die : Action::Fail;
    }

private:
    bool armed_ = false;
    bool die_ = false;
    int count_ = 0;
    int failAt_ = 0;
};

FaultPlan gPlan;

[[noreturn]] void Die() { ::_exit(kKilledExitCode); }

class FaultyFileSystem : public OVBRGFileSystemDelegate {
public:
    bool copyFile(const std::string& source, const std::string& destination) override {
        switch (gPlan.Next()) {
            case FaultPlan::Action::Go:
                return OVBRGFileSystemDelegate::copyFile(source, destination);
            case FaultPlan::Action::Fail:
                WriteHalf(source, destination);
                return false;
            case FaultPlan::Action::Die:
                WriteHalf(source, destination);
                Die();
        }
        return false;
    }
    bool copyDirectory(const std::string& source, const std::string& destination) override {
        return Guard([&] { return OVBRGFileSystemDelegate::copyDirectory(source, destination); });
    }
    bool moveItem(const std::string& source, const std::string& destination) override {
        return Guard([&] { return OVBRGFileSystemDelegate::moveItem(source, destination); });
    }
    bool removeFile(const std::string& path) override {
        return Guard([&] { return OVBRGFileSystemDelegate::removeFile(path); });
    }
    bool removeDirectory(const std::string& path) override {
        return Guard([&] { return OVBRGFileSystemDelegate::removeDirectory(path); });
    }
    bool createDirectory(const std::string& path) override {
        return Guard([&] { return OVBRGFileSystemDelegate::createDirectory(path); });
    }
    // A failing stream is one on a full device: it takes bytes and fails when
    // they are flushed, as a disk that fills up mid-write.
    std::ofstream openOutputStream(const std::string& path) override {
        switch (gPlan.Next()) {
            case FaultPlan::Action::Go:
                return OVBRGFileSystemDelegate::openOutputStream(path);
            case FaultPlan::Action::Fail:
                return std::ofstream("/dev/full", std::ios::binary);
            case FaultPlan::Action::Die:
                Die();
        }
        return {};
    }

private:
    template <typename Operation>
    static bool Guard(Operation operation) {
        switch (gPlan.Next()) {
            case FaultPlan::Action::Go:
                return operation();
            case FaultPlan::Action::Fail:
                return false;
            case FaultPlan::Action::Die:
                Die();
        }
        return false;
    }
    static void WriteHalf(const std::string& source, const std::string& destination) {
        const std::string bytes = ostrel::test::FileExists(source) ? ostrel::test::ReadWholeFile(source) : "";
        ostrel::test::WriteWholeFile(destination, bytes.substr(0, bytes.size() / 2));
    }
};

template <typename Signature>
Signature* Real(const char* name) {
    return reinterpret_cast<Signature*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace backup_test

// The commit points of atomic writes and of the archive writer.
extern "C" int fsync(int fd) {
    using backup_test::FaultPlan;
    static auto* real = backup_test::Real<int(int)>("fsync");
    switch (backup_test::gPlan.Next()) {
        case FaultPlan::Action::Go:
            return real(fd);
        case FaultPlan::Action::Fail:
            errno = EIO;
            return -1;
        case FaultPlan::Action::Die:
            backup_test::Die();  // before the rename: the old file stays
    }
    return -1;
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using backup_test::FaultPlan;
    static auto* real = backup_test::Real<int(const char*, const char*)>("rename");
    switch (backup_test::gPlan.Next()) {
        case FaultPlan::Action::Go:
            return real(from, to);
        case FaultPlan::Action::Fail:
            errno = EIO;
            return -1;
        case FaultPlan::Action::Die:
            real(from, to);  // just after the rename
            backup_test::Die();
    }
    return -1;
}

namespace backup_test {
namespace {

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

    // Runs the cycle with the n-th write failing (or dying in a child);
    // false once the cycle makes fewer than n writes.
    bool CycleWithFault(int n, bool die) {
        FaultyFileSystem faulty;
        OVFileSystemDelegate* real = gFileSystemDelegate;
        if (die) {
            const pid_t child = ::fork();
            if (child == 0) {
                gFileSystemDelegate = &faulty;
                gPlan.Arm(n, true);
                Cycle();
                ::_exit(0);
            }
            int status = 0;
            EXPECT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status));
            return WIFEXITED(status) && WEXITSTATUS(status) == kKilledExitCode;
        }
        gFileSystemDelegate = &faulty;
        gPlan.Arm(n, false);
        Cycle();
        gPlan.Disarm();
        gFileSystemDelegate = real;
        return gPlan.count() >= n;
    }

    void RunEveryFault(bool die) {
        int faults = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("write " + std::to_string(n) + (die ? ", process ended" : ", failed"));
            ostrel::test::TempDir store;
            backupDir_ = store.file("Backup");
            document_ = store.file("Plan.ostrel");
            MakeHistory();
            const std::map<std::string, DocumentState> before = Restorable();
            ASSERT_EQ(before.size(), 8u);
            if (!CycleWithFault(n, die)) break;
            ++faults;
            ExpectNothingLost(before);
            ExpectNextCycleRecovers();
            if (HasFatalFailure() || n > 500) break;
        }
        // The cycle writes: a snapshot, the new file, the index twice, a
        // merge and its replacement, the sweep.
        EXPECT_GT(faults, 20);
        std::printf("%d writes of one cycle were made to fail%s\n", faults, die ? " (by ending the process)" : "");
    }

    ScopedTimeZone zone_;
};

TEST_F(BackupFaultTest, EachFailedWriteOfACycleLosesNothingAndTheNextCycleRecovers) { RunEveryFault(false); }

TEST_F(BackupFaultTest, EndingTheProcessAtEachWriteOfACycleLosesNothingAndTheNextCycleRecovers) {
    RunEveryFault(true);
}

}  // namespace
}  // namespace backup_test
