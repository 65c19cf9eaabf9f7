// Thinning: which records stay, counted in local calendar boundaries (with
// the time zone pinned and across daylight-saving changes), and the merging
// of dropped files into the kept file that depends on them.
#include <gtest/gtest.h>

#include "BackupFixture.h"

namespace backup_test {
namespace {

using ostrel::test::FileExists;
using ostrel::test::WriteWholeFile;

// Checks thinning at two levels. The table test hands SelectBackupsToKeep entries built in memory
// and compares the keep flags. The RollForwardTest cases make real backups at set local times,
// move the clock on, run MaintainBackups and compare the index, the folder and restored documents.
// Both depend on clock_ and the pinned time zone, because record names carry local stamps and ages
// are counted from them.
struct Stamp {
    int year, month, day, hour, minute;
};

// Builds a record name from a stamp with the seconds fixed at 00: {2024, 6, 11, 0, 0} gives
// "2024-06-11-00-00-00.increment.ostrelBk". The zero padding keeps the fields at a fixed width.
std::string NameAt(const Stamp& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d-%02d-%02d-00.increment.ostrelBk", s.year, s.month, s.day, s.hour,
                  s.minute);
    return text;
}

class BackupRetentionTest : public BackupStore {
protected:
    // Held for the whole test, so that stamps and ages are read in one zone. The daylight-saving
    // rows need a zone that changes its clocks on 2024-03-10 and 2024-11-03.
    ScopedTimeZone zone_{kEasternZone};
};

TEST_F(BackupRetentionTest, SelectsByAgeClassAndBucket) {
    struct Row {
        const char* what;
        Stamp now;
        std::vector<Stamp> records;  // oldest first; size 1 unless listed in emptyOnes
        // Parallel to records: flag i is the expected fate of record i.
        std::vector<bool> keep;
        // Indexes into records, not stamps. The default lets most rows leave it out.
        std::vector<size_t> emptyOnes = {};
    };
    // These fill the quota of the five newest, so the records listed before them are judged by age
    // and size alone. The quota goes by position in the list, not by date: in the week row these
    // June stamps follow July ones and still stay.
    const Stamp r1{2024, 6, 15, 11, 0}, r2{2024, 6, 15, 11, 1}, r3{2024, 6, 15, 11, 2}, r4{2024, 6, 15, 11, 3},
        r5{2024, 6, 15, 11, 4};  // five recent ones, always kept
    // Ages count calendar boundaries crossed, not time elapsed. At 12:59 a record of 10:05 is two
    // hour boundaries back and still recent, though nearly three hours old; at 13:00 one of 10:40
    // is three back and falls into an hour bucket after only 2 h 20 min. Days work alike, from
    // three days on. Weeks start on Sunday: 2024-07-06 is a Saturday and 07-07 a Sunday, so both
    // stay as the newest of their weeks.
    const std::vector<Row> rows = {
        {"five or fewer lose nothing, whatever their age or size",
         {2024, 6, 15, 12, 0},
         {{2023, 1, 1, 0, 0}, {2024, 3, 1, 0, 0}, {2024, 6, 15, 11, 0}, {2025, 1, 1, 0, 0}, {2024, 6, 1, 0, 0}},
         {true, true, true, true, true},
         {1}},
        {"ten on one day four days ago: the five newest",
         {2024, 6, 15, 12, 0},
         {{2024, 6, 11, 0, 0}, {2024, 6, 11, 1, 0}, {2024, 6, 11, 2, 0}, {2024, 6, 11, 3, 0}, {2024, 6, 11, 4, 0},
          {2024, 6, 11, 5, 0}, {2024, 6, 11, 6, 0}, {2024, 6, 11, 7, 0}, {2024, 6, 11, 8, 0}, {2024, 6, 11, 9, 0}},
         {false, false, false, false, false, true, true, true, true, true}},
        {"two of one hour at 12:59: both still recent",
         {2024, 6, 15, 12, 59},
         {{2024, 6, 15, 10, 5}, {2024, 6, 15, 10, 40}, r1, r2, r3, r4, r5},
         {true, true, true, true, true, true, true}},
        {"the same at 13:00: one hour bucket, its newest stays",
         {2024, 6, 15, 13, 0},
         {{2024, 6, 15, 10, 5}, {2024, 6, 15, 10, 40}, r1, r2, r3, r4, r5},
         {false, true, true, true, true, true, true}},
        {"three days on: one day bucket with the rest of that day",
         {2024, 6, 18, 13, 0},
         {{2024, 6, 15, 10, 5}, {2024, 6, 15, 10, 40}, r1, r2, r3, r4, r5},
         {false, false, true, true, true, true, true}},
        {"older than 60 days, or empty: only as one of the five newest",
         {2024, 6, 15, 12, 0},
         {{2024, 4, 6, 12, 0}, {2024, 6, 15, 10, 0}, r1, r2, r3, r4, r5},
         {false, false, true, true, true, true, true},
         {1}},
        {"dated in the future (clock set back): kept",
         {2024, 6, 15, 12, 0},
         {{2024, 6, 20, 12, 0}, r1, r2, r3, r4, r5},
         {true, true, true, true, true, true}},
        {"week buckets from three weeks on",
         {2024, 7, 28, 12, 0},
         {{2024, 7, 1, 9, 0}, {2024, 7, 3, 9, 0}, {2024, 7, 6, 9, 0}, {2024, 7, 7, 9, 0}, r1, r2, r3, r4, r5},
         {false, false, true, true, true, true, true, true, true}},
        // Spring forward on 2024-03-10 at 02:00: that day has 23 hours, and
        // three calendar days still lie between it and 03-13.
        {"across spring forward: one day bucket for the short day",
         {2024, 3, 13, 12, 0},
         {{2024, 3, 10, 0, 30}, {2024, 3, 10, 5, 30}, r1, r2, r3, r4, r5},
         {false, true, true, true, true, true, true}},
        {"across spring forward: three weeks are three weeks",
         {2024, 3, 31, 12, 0},
         {{2024, 3, 10, 9, 0}, {2024, 3, 12, 9, 0}, r1, r2, r3, r4, r5},
         {false, true, true, true, true, true, true}},
        // Fall back on 2024-11-03 at 02:00: that day has 25 hours.
        {"across fall back: one day bucket for the long day",
         {2024, 11, 6, 0, 30},
         {{2024, 11, 3, 0, 30}, {2024, 11, 3, 23, 0}, r1, r2, r3, r4, r5},
         {false, true, true, true, true, true, true}},
        {"across fall back: hours before the change share their bucket",
         {2024, 11, 3, 4, 30},
         {{2024, 11, 3, 0, 10}, {2024, 11, 3, 0, 50}, r1, r2, r3, r4, r5},
         {false, true, true, true, true, true, true}},
    };
    AutoBackupManager& manager = Manager();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BackupEntry entry("0A1B2C3D-0000-4000-8000-00000000000A", "/d/Plan.ostrel", "", 0);
        for (size_t i = 0; i < row.records.size(); ++i) {
            // Sizes are 0 or 1 because these rows only tell empty records from others.
            const bool empty = std::find(row.emptyOnes.begin(), row.emptyOnes.end(), i) != row.emptyOnes.end();
            entry.backupFiles.push_back({NameAt(row.records[i]), empty ? 0u : 1u, BackupType::Increment});
        }
        // The names come from the stamps, so the clock only supplies the "now" that ages are
        // counted from.
        clock_.SetLocal(row.now.year, row.now.month, row.now.day, row.now.hour, row.now.minute);
        EXPECT_EQ(manager.SelectBackupsToKeep(entry), row.keep);
    }
}

// Backups made at chosen local times, then one maintenance pass later.
class RollForwardTest : public BackupRetentionTest {
protected:
    // Manager() must have run before, since manager_ is used directly. Callers pass rising times,
    // so that the records come out oldest first.
    void BackupAt(int hour, int minute, const std::string& json, const Attachments& attachments) {
        clock_.SetLocal(2024, 3, 5, hour, minute);
        MakeDocument(document_, json, attachments);
        ASSERT_TRUE(manager_->BackupFile(document_, document_)) << json;
    }
    // Five backups at 13:00 to 13:04 that stay as the newest.
    void FiveNewer(const Attachments& attachments) {
        // These take the five places that are kept regardless of age, which leaves the earlier
        // backups to the bucket rules. Given the attachments of the backup before them, with new
        // JSON each time, they are all Increments.
        for (int i = 0; i < 5; ++i) BackupAt(13, i, "{\"newer\":" + std::to_string(i) + "}", attachments);
    }
    // At 14:00 the backups of hour 10 are four hour boundaries back and share one bucket, of which
    // only the newest stays.
    void MaintainAt(int hour) {
        clock_.SetLocal(2024, 3, 5, hour, 0);
        manager_->MaintainBackups();
    }
    std::vector<std::string> FilesInFolder() {
        std::vector<std::string> names;
        // The listing gives full paths, so each is cut to its file name; sorting then makes the
        // comparison independent of the listing's order.
        for (const std::string& path : gFileSystemDelegate->listFilesWithExtensions(EntryFolder(), {})) {
            names.push_back(path.substr(path.rfind('/') + 1));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The index and the folder must agree: one file per record plus the latest copy. A stray
    // temporary file or a record without its file makes the two lists differ.
    std::vector<std::string> ExpectedFiles() {
        std::vector<std::string> names = RecordNames();
        names.push_back("latest.ostrelBk");
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every record restores to a complete document.
    void ExpectNewestRestores(const std::string& json, const Attachments& attachments) {
        const std::string target = root_.file("Restored.ostrel");
        // The newest record is asked for, not latest.ostrelBk, so the restore has to go through
        // the chain that the maintenance pass rewrote.
        ASSERT_TRUE(manager_->RecoverBackup(document_, RecordNames().back(), target));
        EXPECT_EQ(ReadJson(target), json);
        EXPECT_EQ(ReadAttachments(target), attachments);
    }
};

TEST_F(RollForwardTest, ADroppedPartialIsMergedIntoTheKeptIncrement) {
    Manager();
    const Attachments ab{{"a", "A"}, {"b", "B"}};
    BackupAt(9, 0, R"({"v":1})", {{"a", "A"}});
    BackupAt(10, 10, R"({"v":2})", ab);
    BackupAt(10, 20, R"({"v":3})", ab);
    FiveNewer(ab);
    ASSERT_EQ(RecordTypes(), (std::vector<std::string>{"Full", "Partial", "Increment", "Increment", "Increment",
                                                        "Increment", "Increment", "Increment"}));
    const std::vector<std::string> before = RecordNames();
    // The 9:00 Full is alone in its hour and stays. Of 10:10 and 10:20 only the later stays, so
    // the Partial that brought in b is dropped and eight records become seven.
    MaintainAt(14);

    const std::vector<std::string> after = RecordNames();
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(RecordTypes()[1], "Partial");
    // The merged file keeps the kept file's stamp and takes the new word.
    EXPECT_EQ(after[1], before[2].substr(0, before[2].find('.')) + ".partial.ostrelBk");
    // The JSON is that of the kept Increment, while b comes from the dropped Partial. Attachment a
    // is not copied in, because the Full before it still holds it.
    EXPECT_EQ(ReadJson(EntryFolder() + "/" + after[1]), R"({"v":3})");
    EXPECT_EQ(ReadAttachments(EntryFolder() + "/" + after[1]), (Attachments{{"b", "B"}}));
    EXPECT_EQ(FilesInFolder(), ExpectedFiles());
    ExpectNewestRestores(R"({"newer":4})", ab);
    const std::string target = root_.file("Middle.ostrel");
    ASSERT_TRUE(manager_->RecoverBackup(document_, after[1], target));
    // Here a comes from the Full and b from the merged file, so the middle of the chain is still
    // complete.
    EXPECT_EQ(ReadAttachments(target), ab);
}

TEST_F(RollForwardTest, DroppedIncrementsAloneAreDeletedWithoutAMerge) {
    Manager();
    BackupAt(9, 0, R"({"v":1})", {{"a", "A"}});
    BackupAt(10, 10, R"({"v":2})", {{"a", "A"}});
    BackupAt(10, 20, R"({"v":3})", {{"a", "A"}});
    FiveNewer({{"a", "A"}});
    const std::vector<std::string> before = RecordNames();
    MaintainAt(14);
    std::vector<std::string> expected = before;
    // The 10:10 record goes and the 10:20 one keeps its name and type. An Increment carries the
    // whole JSON and no attachments, so nothing after it needs the dropped one.
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(RecordNames(), expected);
    EXPECT_EQ(FilesInFolder(), ExpectedFiles());
    ExpectNewestRestores(R"({"newer":4})", {{"a", "A"}});
}

TEST_F(RollForwardTest, ADroppedFullMakesTheMergedFileFull) {
    Manager();
    const Attachments ab{{"a", "A"}, {"b", "B"}};
    BackupAt(10, 0, R"({"v":1})", {{"a", "A"}});
    BackupAt(10, 10, R"({"v":2})", ab);
    BackupAt(10, 20, R"({"v":3})", ab);
    FiveNewer(ab);
    const std::vector<std::string> before = RecordNames();
    MaintainAt(14);
    const std::vector<std::string> after = RecordNames();
    // All three early backups fall into hour 10, so the Full and the Partial are both dropped and
    // eight records become six.
    ASSERT_EQ(after.size(), 6u);
    // The stamp is the part of the name before the first dot. It stays that of 10:20, and only the
    // type word changes to full.
    EXPECT_EQ(after[0], before[2].substr(0, before[2].find('.')) + ".full.ostrelBk");
    EXPECT_EQ(RecordTypes()[0], "Full");
    // With the old Full gone, the merged file has to hold both a and b itself, since every later
    // Increment starts from it.
    EXPECT_EQ(ReadAttachments(EntryFolder() + "/" + after[0]), ab);
    EXPECT_EQ(ReadJson(EntryFolder() + "/" + after[0]), R"({"v":3})");
    EXPECT_EQ(FilesInFolder(), ExpectedFiles());
    ExpectNewestRestores(R"({"newer":4})", ab);
}

TEST_F(RollForwardTest, AFailedMergeDeletesNothingOfItsChainAndIsRetried) {
    Manager();
    const Attachments ab{{"a", "A"}, {"b", "B"}};
    BackupAt(9, 0, R"({"v":1})", {{"a", "A"}});
    BackupAt(10, 10, R"({"v":2})", ab);
    BackupAt(10, 20, R"({"v":3})", ab);
    FiveNewer(ab);
    const std::vector<std::string> before = RecordNames();
    // A folder where the merged file would go makes the merge fail.
    const std::string blocked = EntryFolder() + "/" + before[2].substr(0, before[2].find('.')) + ".partial.ostrelBk";
    ::mkdir(blocked.c_str(), 0755);
    // The file inside keeps the folder from being removed as an empty one, so the sweep has to
    // clear the folder with its contents.
    WriteWholeFile(blocked + "/inside", "x");
    MaintainAt(14);
    // Index and files both stay as they were. Deleting the dropped Partial after a failed merge
    // would lose b for the Increments that follow it.
    EXPECT_EQ(RecordNames(), before);
    for (const std::string& name : before) EXPECT_TRUE(FileExists(EntryFolder() + "/" + name)) << name;
    ExpectNewestRestores(R"({"newer":4})", ab);

    // The pass swept the stray folder as a leftover; the next pass merges.
    EXPECT_FALSE(FileExists(blocked));
    // The clock and the records are the same as in the first pass, so the same backups are chosen
    // and only the cleared path differs.
    MaintainAt(14);
    EXPECT_EQ(RecordNames().size(), 7u);
    EXPECT_EQ(FilesInFolder(), ExpectedFiles());
    ExpectNewestRestores(R"({"newer":4})", ab);
}

TEST_F(RollForwardTest, ForeignEntriesGoWithTheirFolders) {
    Manager();
    // BackupFile accepts this extension and makes an entry for it; it is the maintenance pass that
    // drops the entry later.
    const std::string other = root_.file("Old.ostrelzip");
    MakeDocument(other, "{}");
    ASSERT_TRUE(manager_->BackupFile(other, other));
    MakeDocument(document_, "{}");
    ASSERT_TRUE(manager_->BackupFile(document_, document_));
    Json::Value index = Index();
    ASSERT_EQ(index.size(), 2u);
    std::string foreignFolder;
    // The index keys are also the names of the entry folders, so the folder is found by looking
    // for the entry's original path.
    for (const std::string& key : index.getMemberNames()) {
        if (JsonGetString(index[key], "originalFilePath") == other) foreignFolder = backupDir_ + "/" + key;
    }
    // Checked before the pass, because the last check would also succeed if the folder had never
    // been found.
    ASSERT_TRUE(FileExists(foreignFolder));
    manager_->MaintainBackups();
    EXPECT_EQ(JsonGetString(OnlyEntry(), "originalFilePath"), document_);
    EXPECT_FALSE(FileExists(foreignFolder));
}

}  // namespace
}  // namespace backup_test
