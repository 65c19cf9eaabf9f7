// Making one backup: the type decision, the latest copy and the index.
#include <gtest/gtest.h>

#include "BackupFixture.h"

namespace backup_test {
namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::WriteWholeFile;

// Drives BackupFile on small generated documents and checks the return value, the index and the
// files in the entry folder against each other. A test writes the document, calls BackupFile and
// then compares latest.ostrelBk with the document, because the next call measures changes against
// that copy. The steps inside a test therefore build on each other and cannot be reordered without
// changing the expected types.
class BackupMakingTest : public BackupStore {};

TEST_F(BackupMakingTest, TheFirstBackupIsFullAndStartsTheLatestCopy) {
    MakeDocument(document_, R"({"v":1})", {{"a", "AAAA"}});
    AutoBackupManager& manager = Manager();
    ASSERT_TRUE(manager.BackupFile(document_, document_));

    const Json::Value entry = OnlyEntry();
    ASSERT_EQ(RecordTypes(), std::vector<std::string>{"Full"});
    // One record file and latest.ostrelBk make two files. The total size further down is twice the
    // document's size for the same reason.
    EXPECT_EQ(JsonGetInt(entry, "numBackupFiles"), 2);
    EXPECT_EQ(JsonGetString(entry, "originalFilePath"), document_);
    EXPECT_EQ(ReadWholeFile(EntryFolder() + "/latest.ostrelBk"), ReadWholeFile(document_));
    const std::string name = RecordNames()[0];
    EXPECT_TRUE(name.ends_with(".full.ostrelBk")) << name;
    EXPECT_EQ(ReadWholeFile(EntryFolder() + "/" + name), ReadWholeFile(document_));
    const uint64_t size = ReadWholeFile(document_).size();
    EXPECT_EQ(JsonGetUInt64(entry["backupFiles"][0], "fileSize"), size);
    EXPECT_EQ(JsonGetUInt64(entry, "latestBackupFileSize"), size);
    EXPECT_EQ(JsonGetUInt64(entry, "totalBackupSize"), 2 * size);
    // Only the length of the stamp is compared, which holds because its fields have a fixed width:
    // 19 characters here.
    EXPECT_EQ(JsonGetString(entry, "latestBackupDate").size(), std::string("2024-03-05-09-07-02").size());
    // The JSON handed out by the manager must match the index on disk byte for byte.
    EXPECT_EQ(manager.GetBackupJsonData(), ReadWholeFile(backupDir_ + "/index.json"));
}

TEST_F(BackupMakingTest, TheTypeFollowsWhatChangedAgainstTheLatestCopy) {
    AutoBackupManager& manager = Manager();
    struct Step {
        const char* what;
        std::string json;
        Attachments attachments;
        const char* type;  // nullptr: no backup
    };
    // The rows share one store, so each is judged against the latest copy left by the last row
    // that made a backup. The fourth row repeats the JSON of the third, so its added attachment
    // alone makes no backup. The fifth is then compared with a and b, shares neither, and becomes
    // Full.
    const std::vector<Step> steps = {
        {"first", R"({"v":1})", {{"a", "A"}}, "Full"},
        {"an attachment added", R"({"v":2})", {{"a", "A"}, {"b", "B"}}, "Partial"},
        {"the JSON alone", R"({"v":3})", {{"a", "A"}, {"b", "B"}}, "Increment"},
        {"only an attachment", R"({"v":3})", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, nullptr},
        {"every attachment replaced", R"({"v":4})", {{"x", "X"}}, "Full"},
        {"no attachments left", R"({"v":5})", {}, "Full"},
        {"still none", R"({"v":6})", {}, "Full"},
    };
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        MakeDocument(document_, step.json, step.attachments);
        // No backup exists before the first row, so the remembered bytes fall back to an empty
        // text instead of reading a missing file.
        const std::string latestBefore = FileExists(EntryFolderOrEmpty() + "/latest.ostrelBk")
                                             ? ReadWholeFile(EntryFolderOrEmpty() + "/latest.ostrelBk")
                                             : "";
        const bool made = manager.BackupFile(document_, document_);
        EXPECT_EQ(made, step.type != nullptr);
        if (step.type != nullptr) {
            expected.push_back(step.type);
            EXPECT_EQ(ReadWholeFile(EntryFolder() + "/latest.ostrelBk"), ReadWholeFile(document_));
        } else {
            // A skipped backup must leave the latest copy alone, or the next row would be compared
            // with a state that no record holds.
            EXPECT_EQ(ReadWholeFile(EntryFolder() + "/latest.ostrelBk"), latestBefore);
        }
        EXPECT_EQ(RecordTypes(), expected);
    }
    // A Partial carries the new attachment only, an Increment none.
    const std::vector<std::string> names = RecordNames();
    // The skipped row has no record, so names[3] belongs to the fifth row, not the fourth.
    EXPECT_EQ(ReadAttachments(EntryFolder() + "/" + names[1]), (Attachments{{"b", "B"}}));
    EXPECT_EQ(ReadJson(EntryFolder() + "/" + names[2]), R"({"v":3})");
    EXPECT_TRUE(ReadAttachments(EntryFolder() + "/" + names[2]).empty());
    EXPECT_EQ(ReadAttachments(EntryFolder() + "/" + names[3]), (Attachments{{"x", "X"}}));
}

TEST_F(BackupMakingTest, AnUnchangedDocumentNamedEarlierThanItsLastBackupIsSkipped) {
    MakeDocument(document_, R"({"v":1})");
    // Starting from the real time puts the backup's stamp an hour past the document's own file
    // time, so the second call finds nothing newer to save.
    clock_.Set(std::time(nullptr) + 3600);  // backup files named after the document's time
    AutoBackupManager& manager = Manager();
    ASSERT_TRUE(manager.BackupFile(document_, document_));
    EXPECT_FALSE(manager.BackupFile(document_, document_));
    EXPECT_EQ(RecordNames().size(), 1u);
}

TEST_F(BackupMakingTest, ADamagedLatestCopyStartsANewFullChain) {
    AutoBackupManager& manager = Manager();
    MakeDocument(document_, R"({"v":1})", {{"a", "A"}});
    ASSERT_TRUE(manager.BackupFile(document_, document_));
    const std::string latest = EntryFolder() + "/latest.ostrelBk";
    // At most the first 100 bytes stay, so the copy still exists and is not empty but no longer
    // reads as a whole archive.
    WriteWholeFile(latest, ReadWholeFile(latest).substr(0, 100));  // torn

    MakeDocument(document_, R"({"v":2})", {{"a", "A"}});
    ASSERT_TRUE(manager.BackupFile(document_, document_));
    // Only the JSON changed, which gives an Increment against a sound copy. The second Full shows
    // that the damaged one was not used as a base.
    EXPECT_EQ(RecordTypes(), (std::vector<std::string>{"Full", "Full"}));
    EXPECT_EQ(ReadWholeFile(latest), ReadWholeFile(document_));
    // And the chain goes on from the repaired copy.
    MakeDocument(document_, R"({"v":3})", {{"a", "A"}});
    ASSERT_TRUE(manager.BackupFile(document_, document_));
    EXPECT_EQ(RecordTypes().back(), "Increment");
}

TEST_F(BackupMakingTest, WhatIsNoDocumentIsNotBackedUp) {
    AutoBackupManager& manager = Manager();
    EXPECT_FALSE(manager.BackupFile(document_, document_));  // missing
    // A missing source is turned down before the store folder is even created.
    EXPECT_FALSE(FileExists(backupDir_));
    WriteWholeFile(document_, "not an archive");
    EXPECT_FALSE(manager.BackupFile(document_, document_));
    // Nothing of the attempt is left in the document's folder.
    manager.MaintainBackups();
    // The failed attempt leaves an entry without records, and the maintenance pass keeps that
    // entry.
    const Json::Value entry = OnlyEntry();
    EXPECT_EQ(JsonGetArray(entry, "backupFiles").size(), 0u);
    // The empty extension list asks for files of every kind, so a leftover under any name would
    // show up here.
    const std::vector<std::string> left = gFileSystemDelegate->listFilesWithExtensions(EntryFolder(), {});
    EXPECT_TRUE(left.empty()) << left.size() << " left, first " << (left.empty() ? "" : left[0]);
}

TEST_F(BackupMakingTest, TheSourcePathFallsBackToTheDocumentPath) {
    MakeDocument(document_, R"({"v":1})");
    AutoBackupManager& manager = Manager();
    // The first argument is the document's identity in the index and the second the file to read.
    // The second does not exist here, so the bytes come from the first.
    EXPECT_TRUE(manager.BackupFile(document_, root_.file("gone.ostrel")));
    EXPECT_EQ(JsonGetString(OnlyEntry(), "originalFilePath"), document_);
}

}  // namespace
}  // namespace backup_test
