// Restoring any backup by merging its chain, and special backups.
#include <gtest/gtest.h>

#include "BackupFixture.h"

namespace backup_test {
namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::WriteWholeFile;

// Builds a chain of five records through BackupFile and checks what RecoverBackup writes to a
// target path; a second group checks the numbered copies made by SaveSpecialBackupOfFile. The
// restore tests call MakeChain first, because it creates the manager that Restore uses and fills
// names_, where 0 is the oldest record and 4 the newest. The special backups need no chain and are
// compared as plain files in specialDir_.
class BackupRestoreTest : public BackupStore {
protected:
    // F, P1, I1, P2, I2, oldest first.
    void MakeChain() {
        AutoBackupManager& manager = Manager();
        // Each state is chosen for the type it produces: adding b or c gives a Partial, while a
        // change of JSON with no new attachment gives an Increment. The last state drops b, which
        // adds nothing and so is an Increment too.
        const std::vector<std::pair<std::string, Attachments>> states = {
            {R"({"F":1})", {{"a", "A"}}},
            {R"({"P1":1})", {{"a", "A"}, {"b", "B"}}},
            {R"({"I1":1})", {{"a", "A"}, {"b", "B"}}},
            {R"({"P2":1})", {{"a", "A"}, {"b", "B"}, {"c", "C"}}},
            {R"({"I2":1})", {{"a", "A"}, {"c", "C"}}},
        };
        for (const auto& [json, attachments] : states) {
            MakeDocument(document_, json, attachments);
            ASSERT_TRUE(manager.BackupFile(document_, document_));
        }
        // A failed ASSERT returns from this helper only, not from the calling test, which would go
        // on with names_ empty.
        ASSERT_EQ(RecordTypes(), (std::vector<std::string>{"Full", "Partial", "Increment", "Partial", "Increment"}));
        names_ = RecordNames();
    }
    bool Restore(const std::string& name) { return manager_->RecoverBackup(document_, name, target_); }

    std::vector<std::string> names_;
    std::string target_ = root_.file("Restored.ostrel");
};

TEST_F(BackupRestoreTest, EveryBackupRestoresToTheDocumentAsItWas) {
    MakeChain();
    // Record 4 shows how a merge adds up: F brings a, P1 adds b, P2 adds c and I2 supplies the
    // JSON. The result holds b although the document had already dropped it when I2 was made.
    struct Case {
        size_t record;
        const char* json;
        Attachments attachments;
    };
    // Attachments once held stay in what a restore merges.
    for (const Case& c : std::vector<Case>{{4, R"({"I2":1})", {{"a", "A"}, {"b", "B"}, {"c", "C"}}},
                                           {3, R"({"P2":1})", {{"a", "A"}, {"b", "B"}, {"c", "C"}}},
                                           {2, R"({"I1":1})", {{"a", "A"}, {"b", "B"}}},
                                           {1, R"({"P1":1})", {{"a", "A"}, {"b", "B"}}},
                                           {0, R"({"F":1})", {{"a", "A"}}}}) {
        SCOPED_TRACE(c.record);
        // The target is filled again for every case, so each restore has to replace an existing
        // file.
        WriteWholeFile(target_, "the user's old file at the chosen path");
        ASSERT_TRUE(Restore(names_[c.record]));
        EXPECT_EQ(ReadJson(target_), c.json);
        EXPECT_EQ(ReadAttachments(target_), c.attachments);
    }
    // The loop ends with record 0, so the target still holds the restored Full here. Reordering
    // the cases would break this check.
    EXPECT_EQ(ReadWholeFile(target_), ReadWholeFile(EntryFolder() + "/" + names_[0]));  // a Full is copied

    // The latest copy is no record but can be asked for by its file name. It gives the exact
    // document, without b, unlike the merge of record 4.
    ASSERT_TRUE(Restore("latest.ostrelBk"));
    EXPECT_EQ(ReadWholeFile(target_), ReadWholeFile(document_));
    // Nothing of the merges stays in the store.
    const size_t files = gFileSystemDelegate->listFilesWithExtensions(EntryFolder(), {}).size();
    EXPECT_EQ(files, names_.size() + 1);
}

TEST_F(BackupRestoreTest, WhatCannotBeRestoredLeavesTheTargetAlone) {
    MakeChain();
    WriteWholeFile(target_, "keep me");
    EXPECT_FALSE(manager_->RecoverBackup(root_.file("Other.ostrel"), names_[0], target_));
    EXPECT_FALSE(Restore("2024-01-01-00-00-00.full.ostrelBk"));
    // This path leads to a file that exists, so the refusal comes from the name not being a plain
    // record name.
    EXPECT_FALSE(Restore("../" + JsonGetString(OnlyEntry(), "guid") + "/" + names_[0]));
    EXPECT_FALSE(Restore(""));

    // A chain with a damaged member fails as a whole.
    WriteWholeFile(EntryFolder() + "/" + names_[1], "torn");
    // I2's own file is intact, but its chain runs through the damaged P1.
    EXPECT_FALSE(Restore(names_[4]));
    // A Full whose file is gone.
    ::unlink((EntryFolder() + "/" + names_[0]).c_str());
    EXPECT_FALSE(Restore(names_[0]));
    // The target was written once, before the first attempt, so this one check covers all the
    // failed restores above.
    EXPECT_EQ(ReadWholeFile(target_), "keep me");
}

TEST_F(BackupRestoreTest, WithoutAFullRecordBeforeItAPartialHasNothingToStartFrom) {
    MakeChain();
    ASSERT_TRUE(manager_->DeleteAllButLatestBackup(document_));
    MakeDocument(document_, R"({"next":1})", {{"a", "A"}, {"d", "D"}});
    ASSERT_TRUE(manager_->BackupFile(document_, document_));
    // The deletion removes the records but keeps the latest copy, which holds a and c. The new
    // document shares a and adds d, so it becomes a Partial although no Full is left.
    ASSERT_EQ(RecordTypes(), std::vector<std::string>{"Partial"});
    EXPECT_FALSE(Restore(RecordNames()[0]));
    // The target was not created beforehand, so this also shows that a failed restore leaves no
    // file behind.
    EXPECT_FALSE(FileExists(target_));
}

class SpecialBackupTest : public BackupStore {};

TEST_F(SpecialBackupTest, EachChangedVersionGetsTheNextNumber) {
    AutoBackupManager& manager = Manager();
    WriteWholeFile(document_, "version 1");
    EXPECT_EQ(manager.GetSpecialBackupFolder(), specialDir_);
    EXPECT_TRUE(manager.SaveSpecialBackupOfFile(document_));
    // True means that a copy with these bytes is in the folder, not that one was just written.
    EXPECT_TRUE(manager.SaveSpecialBackupOfFile(document_));  // equal: nothing written
    EXPECT_FALSE(FileExists(specialDir_ + "/Plan 2.ostrel"));
    WriteWholeFile(document_, "version 2");
    EXPECT_TRUE(manager.SaveSpecialBackupOfFile(document_));
    WriteWholeFile(document_, "version 3");
    EXPECT_TRUE(manager.SaveSpecialBackupOfFile(document_));
    EXPECT_EQ(ReadWholeFile(specialDir_ + "/Plan.ostrel"), "version 1");
    EXPECT_EQ(ReadWholeFile(specialDir_ + "/Plan 2.ostrel"), "version 2");
    EXPECT_EQ(ReadWholeFile(specialDir_ + "/Plan 3.ostrel"), "version 3");
    // An equal older copy counts too.
    WriteWholeFile(document_, "version 2");
    EXPECT_TRUE(manager.SaveSpecialBackupOfFile(document_));
    EXPECT_FALSE(FileExists(specialDir_ + "/Plan 4.ostrel"));
    // The bridge's form asks for the first free name, whatever the contents.
    EXPECT_EQ(manager.GetSpecialBackupPathForFile(document_, false), specialDir_ + "/Plan 4.ostrel");
}

TEST_F(SpecialBackupTest, NamesWithoutADotAndAMissingFolder) {
    AutoBackupManager& manager = Manager();
    const std::string plain = root_.file("Notes");
    WriteWholeFile(plain, "n");
    // The name is put together around a dot even when the document has none, so the result ends in
    // one. A number goes before that dot, as in "Notes 2." below.
    EXPECT_EQ(manager.GetSpecialBackupPathForFile(plain, false), specialDir_ + "/Notes.");
    ASSERT_TRUE(manager.SaveSpecialBackupOfFile(plain));
    EXPECT_EQ(manager.GetSpecialBackupPathForFile(plain, false), specialDir_ + "/Notes 2.");

    EXPECT_FALSE(manager.SaveSpecialBackupOfFile(root_.file("missing.ostrel")));
    ASSERT_TRUE(gFileSystemDelegate->removeDirectory(specialDir_));
    EXPECT_FALSE(manager.SaveSpecialBackupOfFile(document_));
}

}  // namespace
}  // namespace backup_test
