// The backup index: records and their JSON, loading a damaged index.json,
// finding entries by path, and the two deletions.
#include <gtest/gtest.h>

#include "Backup/BackupEntry.h"
#include "Backup/BackupType.h"
#include "BackupFixture.h"
#include "support/FaultInjection.h"

namespace backup_test {
namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::WriteWholeFile;

// The three differ only in their last digit, so they sort A, B, C. The index lists its members in
// key order, and the tests below count on A coming first.
constexpr const char* kGuidA = "0A1B2C3D-0000-4000-8000-00000000000A";
constexpr const char* kGuidB = "0A1B2C3D-0000-4000-8000-00000000000B";
constexpr const char* kGuidC = "0A1B2C3D-0000-4000-8000-00000000000C";

TEST(BackupTypeTest, TextsAndFileWords) {
    struct Case {
        const char* text;
        BackupType type;
    };
    // Case does not matter, but the whole word must match: "INCREMENT" is read as Increment, while
    // "Fullish" is not taken for Full. Whatever is unknown or empty reads as None.
    for (const Case& c : std::vector<Case>{{"Full", BackupType::Full},
                                           {"partial", BackupType::Partial},
                                           {"INCREMENT", BackupType::Increment},
                                           {"None", BackupType::None},
                                           {"Fullish", BackupType::None},
                                           {"", BackupType::None}}) {
        EXPECT_EQ(BackupTypeFromString(c.text), c.type) << c.text;
    }
    EXPECT_EQ(BackupTypeToString(BackupType::Increment), "Increment");
    // A value outside the enumeration is written as "None" too, so a bad cast still gives a text
    // that can be read back.
    EXPECT_EQ(BackupTypeToString(static_cast<BackupType>(7)), "None");
    EXPECT_EQ(BackupTypeFileWord(BackupType::Partial), "partial");
    // None has no word of its own in file names and takes that of a full backup, unlike its text
    // in the index.
    EXPECT_EQ(BackupTypeFileWord(BackupType::None), "full");
}

TEST(BackupEntryTest, WritesDerivedCountsAndReadsOnlyWhatItStores) {
    BackupEntry entry(kGuidA, "/docs/Plan.ostrel", "", 0);
    Json::Value fresh = entry.ToJson();
    // The count includes the latest copy beside the records, so an entry without records gives 0 +
    // 1 = 1.
    EXPECT_EQ(JsonGetInt(fresh, "numBackupFiles"), 1);
    EXPECT_EQ(JsonGetInt(fresh, "totalBackupSize"), 0);
    // The default "missing" tells a member that is absent from one that is present and empty; the
    // date must be written even when there is none.
    EXPECT_EQ(JsonGetString(fresh, "latestBackupDate", "missing"), "");

    entry.latestBackupFileSize = 100;
    entry.backupFiles = {{"2024-03-05-09-07-02.full.ostrelBk", 100, BackupType::Full},
                         {"2024-03-05-09-08-02.increment.ostrelBk", 7, BackupType::Increment}};
    Json::Value json = entry.ToJson();
    // Two records and the latest copy make 3. The size adds up the same way: 100 for the latest
    // copy, 100 and 7 for the records, 207 in all.
    EXPECT_EQ(JsonGetInt(json, "numBackupFiles"), 3);
    EXPECT_EQ(JsonGetInt(json, "totalBackupSize"), 207);
    EXPECT_EQ(JsonGetString(json["backupFiles"][1], "backupType"), "Increment");

    json["numBackupFiles"] = 40;  // derived: ignored on reading
    BackupEntry back = BackupEntry::FromJson(json);
    // The 40 set above is gone after the round trip, because the count is worked out again from
    // the two records.
    EXPECT_EQ(back.ToJson(), entry.ToJson());

    // Members of the wrong kind read as missing.
    std::optional<Json::Value> odd = JsonParse(R"({"guid": 5, "latestBackupFileSize": "big",
        "backupFiles": [7, {"fileName": ["x"], "fileSize": -4, "backupType": 1}], "originalFilePath": {}})");
    ASSERT_TRUE(odd);
    BackupEntry damaged = BackupEntry::FromJson(*odd);
    EXPECT_EQ(damaged.guid, "");
    EXPECT_EQ(damaged.originalFilePath, "");
    EXPECT_EQ(damaged.latestBackupFileSize, 0u);
    // The bare 7 in the list still yields a record, an empty one, so the list keeps its length of
    // 2.
    ASSERT_EQ(damaged.backupFiles.size(), 2u);
    // The name is a list, the size is negative and the type is a number, so the three fall back to
    // "", 0 and None.
    EXPECT_EQ(damaged.backupFiles[1], (BackupFileRecord{"", 0, BackupType::None}));
}

// Adds ways to plant an index and folders on disk. A manager takes in the index when it starts, so
// the tests plant them before they call Manager().
class BackupIndexTest : public BackupStore {
protected:
    void WriteIndex(const std::string& text) {
        ::mkdir(backupDir_.c_str(), 0755);
        WriteWholeFile(backupDir_ + "/index.json", text);
    }
    // A folder with one file, as a backed-up document has.
    std::string MakeFolder(const std::string& name) {
        const std::string folder = backupDir_ + "/" + name;
        ::mkdir(backupDir_.c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        WriteWholeFile(folder + "/latest.ostrelBk", "x");
        return folder;
    }
};

TEST_F(BackupIndexTest, AFreshStoreHasAnEmptyIndex) {
    AutoBackupManager& manager = Manager(true);
    EXPECT_EQ(manager.GetBackupJsonData(), "{}\n");
}

TEST_F(BackupIndexTest, LoadsMembersByKeyAndWritesTheDerivedValues) {
    // The stored count of 9 is deliberately wrong and the type is in lower case, so the checks can
    // tell derived and normalised values from copied ones.
    const std::string value = R"({"guid": ")" + std::string(kGuidA) +
                              R"(", "originalFilePath": "/d/Plan.ostrel", "latestBackupDate": "2024-03-05-09-07-02",
        "latestBackupFileSize": 10, "numBackupFiles": 9,
        "backupFiles": [{"fileName": "2024-03-05-09-07-02.full.ostrelBk", "fileSize": 10, "backupType": "full"}]})";
    WriteIndex(std::string("{\"") + kGuidA + "\": " + value + ", \"" + kGuidB + "\": " + value + "}");
    AutoBackupManager& manager = Manager();
    Json::Value data = *JsonParse(manager.GetBackupJsonData());
    ASSERT_EQ(data.size(), 2u);  // the same entry under two keys
    for (const char* key : {kGuidA, kGuidB}) {
        // One record and the latest copy give 2, not the stored 9; their sizes give 10 + 10 = 20.
        EXPECT_EQ(JsonGetInt(data[key], "numBackupFiles"), 2) << key;
        EXPECT_EQ(JsonGetString(data[key]["backupFiles"][0], "backupType"), "Full");
        EXPECT_EQ(JsonGetInt(data[key], "totalBackupSize"), 20);
    }
    // The first key in order answers for the path.
    EXPECT_TRUE(manager.DeleteAllButLatestBackup("/d/Plan.ostrel"));
    // Read again from disk, which shows that the deletion also saved the index. Only the entry
    // under the first key lost its record.
    data = Index();
    EXPECT_EQ(data[kGuidA]["backupFiles"].size(), 0u);
    EXPECT_EQ(data[kGuidB]["backupFiles"].size(), 1u);
}

TEST_F(BackupIndexTest, ADamagedIndexNeitherStopsStartUpNorRemovesFolders) {
    const std::string kept = MakeFolder(kGuidA);
    const std::string foreign = MakeFolder(kGuidC);
    WriteWholeFile(root_.file("victim"), "precious");
    // Beside a sound entry: keys and guids that are no GUIDs (the backup
    // folder itself, a way out of it), an entry of another program's
    // documents, members of every wrong kind, a record naming a file outside.
    WriteIndex(std::string("{") +                                                          //
               "\"" + kGuidA + "\": {\"guid\": \"" + kGuidA + "\", \"originalFilePath\": \"/d/A.ostrel\"," +
               " \"backupFiles\": [{\"fileName\": \"../../victim\", \"fileSize\": 5}," +
               " {\"fileName\": \"latest.ostrelBk\", \"fileSize\": 1}]}," +
               "\"\": {\"originalFilePath\": \"/d/x.txt\"}," +                                  //
               "\"..\": {\"guid\": \"..\", \"originalFilePath\": \"/d/y.txt\"}," +              //
               "\"" + kGuidB + "\": {\"guid\": 12, \"originalFilePath\": \"/d/z.txt\"}," +      //
               "\"" + kGuidC + "\": {\"guid\": \"" + kGuidC + "\", \"originalFilePath\": \"/d/old.ostrelzip\"," +
               " \"latestBackupFileSize\": 1e300, \"backupFiles\": {\"a\": 1}}" +  //
               "}");
    {
        AutoBackupManager& manager = Manager(true);  // the first maintenance pass runs at once
        // The pass runs on the manager's own thread, so the test has to wait for its effect. The
        // folder goes because its entry names a .ostrelzip document; the huge size and the object
        // in place of a list do not prevent that.
        ASSERT_TRUE(WaitFor([&] { return !FileExists(foreign); }));
        EXPECT_NE(manager.GetBackupJsonData(), "");
    }
    // Ends the manager before the files are checked, so that its worker can no longer change them.
    manager_.reset();
    EXPECT_TRUE(FileExists(kept + "/latest.ostrelBk"));
    // From the entry's folder, Backup/<guid>, the name "../../victim" leads to this very file, so
    // it would be lost if the record were followed.
    EXPECT_EQ(ReadWholeFile(root_.file("victim")), "precious");
    Json::Value index = Index();
    EXPECT_EQ(index.getMemberNames(), std::vector<std::string>{kGuidA});
    // Both records are dropped on loading: one name leads out of the folder, the other is that of
    // the latest copy, which is no record.
    EXPECT_EQ(index[kGuidA]["backupFiles"].size(), 0u);

    // Valid JSON that is no object, torn JSON and an empty file all load as an empty index.
    for (const std::string text : {"[1, 2]", "{ torn", "\"text\"", ""}) {
        SCOPED_TRACE(text);
        WriteIndex(text);
        EXPECT_EQ(Manager().GetBackupJsonData(), "{}\n");
    }
    // The folder outlives an index that no longer names it, so backups are not lost along with a
    // damaged index.json.
    EXPECT_TRUE(FileExists(kept));
}

TEST_F(BackupIndexTest, EachPathHasItsOwnEntry) {
    MakeDocument(document_, R"({"v":1})");
    const std::string moved = root_.file("Moved.ostrel");
    MakeDocument(moved, R"({"v":1})");
    AutoBackupManager& manager = Manager();
    ASSERT_TRUE(manager.BackupFile(document_, document_));
    ASSERT_TRUE(manager.BackupFile(moved, moved));
    Json::Value index = Index();
    ASSERT_EQ(index.size(), 2u);
    // The two documents have the same content, so only their paths can have set them apart.
    EXPECT_NE(index.getMemberNames()[0], index.getMemberNames()[1]);
    // Exact bytes: another spelling of the same file is another document.
    EXPECT_FALSE(manager.DeleteBackupsForFilePath(root_.path() + "//Plan.ostrel"));
    EXPECT_TRUE(manager.DeleteBackupsForFilePath(document_));
    index = Index();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(JsonGetString(index[index.getMemberNames()[0]], "originalFilePath"), moved);
    // The entry went with the first deletion, so a second one finds nothing and reports false. The
    // empty path matches no entry either.
    EXPECT_FALSE(manager.DeleteBackupsForFilePath(document_));
    EXPECT_FALSE(manager.DeleteBackupsForFilePath(""));
}

TEST_F(BackupIndexTest, DeletingAllButTheLatestKeepsTheLatestCopyAndItsDate) {
    AutoBackupManager& manager = Manager();
    EXPECT_FALSE(manager.DeleteAllButLatestBackup(document_));
    EXPECT_FALSE(FileExists(backupDir_ + "/index.json"));  // nothing written

    for (int v = 1; v <= 3; ++v) {
        MakeDocument(document_, "{\"v\":" + std::to_string(v) + "}");
        // The fixture's clock moves on a second with each reading, so these quick backups get
        // distinct stamps and file names.
        ASSERT_TRUE(manager.BackupFile(document_, document_));
    }
    // Taken before the deletion, since the index no longer lists these names afterwards and the
    // files could not be looked up.
    const std::vector<std::string> names = RecordNames();
    const std::string date = JsonGetString(OnlyEntry(), "latestBackupDate");
    EXPECT_TRUE(manager.DeleteAllButLatestBackup(document_));
    EXPECT_TRUE(RecordNames().empty());
    EXPECT_EQ(JsonGetString(OnlyEntry(), "latestBackupDate"), date);
    // No records are left, and the latest copy alone counts as 1.
    EXPECT_EQ(JsonGetInt(OnlyEntry(), "numBackupFiles"), 1);
    EXPECT_TRUE(FileExists(EntryFolder() + "/latest.ostrelBk"));
    for (const std::string& name : names) EXPECT_FALSE(FileExists(EntryFolder() + "/" + name)) << name;
    // Restoring the latest copy still works.
    EXPECT_TRUE(manager.RecoverBackup(document_, "latest.ostrelBk", root_.file("Restored.ostrel")));
    EXPECT_EQ(ReadJson(root_.file("Restored.ostrel")), R"({"v":3})");
}

// When the index without them cannot be written, neither deletion removes
// any file: an index on disk must never name backups that are gone.
TEST_F(BackupIndexTest, ADeletionWhoseIndexCannotBeWrittenRemovesNothing) {
    for (int v = 1; v <= 2; ++v) {
        MakeDocument(document_, "{\"v\":" + std::to_string(v) + "}");
        ASSERT_TRUE(Manager().BackupFile(document_, document_));
    }
    // The order matters: the first deletion leaves the entry with its latest copy, which the
    // second then removes whole. The other way round, the later one would find no entry and return
    // false.
    const std::vector<std::function<bool(AutoBackupManager&)>> deletions = {
        [&](AutoBackupManager& manager) { return manager.DeleteAllButLatestBackup(document_); },
        [&](AutoBackupManager& manager) { return manager.DeleteBackupsForFilePath(document_); },
    };
    for (size_t i = 0; i < deletions.size(); ++i) {
        SCOPED_TRACE("deletion " + std::to_string(i));
        // A new manager for each round starts from the index on disk, so its state in memory and
        // the file agree before the fault.
        AutoBackupManager& manager = Manager();
        const std::string index = ReadWholeFile(backupDir_ + "/index.json");
        const std::string text = manager.GetBackupJsonData();
        // The first sync is the new index's.
        bool deleted = true;
        // The flag starts as true, so the check below passes only if the deletion really ran and
        // reported its failure.
        ostrel::test::RunWithFault(1, ostrel::test::Fault::Fail, [&] { deleted = deletions[i](manager); });
        EXPECT_FALSE(deleted);
        EXPECT_EQ(ReadWholeFile(backupDir_ + "/index.json"), index);
        // The manager's own view must be as before too, or a later save would write the deletion
        // that was reported as failed.
        EXPECT_EQ(manager.GetBackupJsonData(), text);
        for (const std::string& name : RecordNames()) EXPECT_TRUE(FileExists(EntryFolder() + "/" + name)) << name;
        // The same manager succeeds once writes work again, so a failed deletion can simply be
        // repeated.
        EXPECT_TRUE(deletions[i](manager));
    }
    EXPECT_EQ(Index().size(), 0u);
}

}  // namespace
}  // namespace backup_test
