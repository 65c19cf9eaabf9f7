// Links planted in the backup store: nothing behind them is swept, written,
// merged, restored or read; a link is foreign, and only the link itself goes.
#include <filesystem>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BackupFixture.h"
#include "support/GccFalsePositives.h"

namespace backup_test {
namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::WriteWholeFile;

// Every file below a folder with its bytes, links not followed.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(folder); it != std::filesystem::end(it); ++it) {
        if (it->is_regular_file() && !it->is_symlink()) files[it->path().string()] = ReadWholeFile(it->path());
    }
    return files;
}

class BackupLinksTest : public BackupStore {
protected:
    BackupLinksTest() : zone_(kEasternZone) {}

    // Backups made an hour apart, so that thinning has something to merge.
    void MakeBackups(int count) {
        for (int i = 0; i < count; ++i) {
            clock_.SetLocal(2024, 3, 5, 8 + i, 0);
            // A false positive of GCC 12 (support/GccFalsePositives.h).
            OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
            MakeDocument(document_, "{\"v\":" + std::to_string(i) + "}", {{"a" + std::to_string(i), "A"}});
            OSTREL_GCC_FALSE_POSITIVE_END
            ASSERT_TRUE(Manager().BackupFile(document_, document_));
        }
    }

    // A folder outside the store whose files look like what the store
    // sweeps and reads.
    std::string Elsewhere() {
        const std::string folder = root_.file("elsewhere");
        std::filesystem::create_directories(folder + "/rollForward1");
        for (const char* name : {".hidden", "0A1B2C3D-0000-4000-8000-00000000000A", "x.ostrelBk",
                                        "rollForward1/inner", "notes.txt"}) {
            WriteWholeFile(folder + "/" + name, std::string("sentinel ") + name);
        }
        MakeDocument(folder + "/latest.ostrelBk", R"({"someone":"else"})");
        return folder;
    }

    ScopedTimeZone zone_;
};

TEST_F(BackupLinksTest, AnEntryFolderThatIsALinkLeadsNowhere) {
    MakeBackups(8);
    const std::vector<std::string> names = RecordNames();
    const std::string folder = EntryFolder();
    const std::string elsewhere = Elsewhere();
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    const std::map<std::string, std::string> before = Contents(elsewhere);

    clock_.SetLocal(2024, 3, 6, 12, 0);  // the next day: thinning merges and drops
    AutoBackupManager& manager = Manager();
    manager.MaintainBackups();
    EXPECT_FALSE(manager.RecoverBackup(document_, names.back(), root_.file("Restored.ostrel")));
    EXPECT_FALSE(manager.RecoverBackup(document_, "latest.ostrelBk", root_.file("Restored.ostrel")));
    EXPECT_FALSE(FileExists(root_.file("Restored.ostrel")));
    EXPECT_EQ(Contents(elsewhere), before);

    // The next backup takes the link's place with a folder of its own.
    MakeDocument(document_, R"({"v":"next"})", {{"a0", "A"}});
    ASSERT_TRUE(manager.BackupFile(document_, document_));
    EXPECT_EQ(Contents(elsewhere), before);
    EXPECT_EQ(ostrel::test::FileExists(folder) && !std::filesystem::is_symlink(folder), true);
    EXPECT_EQ(RecordTypes().back(), "Full");
    EXPECT_EQ(ReadJson(folder + "/latest.ostrelBk"), R"({"v":"next"})");
    manager.MaintainBackups();
    EXPECT_TRUE(manager.DeleteAllButLatestBackup(document_));
    EXPECT_EQ(Contents(elsewhere), before);
}

TEST_F(BackupLinksTest, ALatestCopyThatIsALinkIsNeitherReadNorWrittenThrough) {
    MakeBackups(2);
    const std::string elsewhere = Elsewhere();
    const std::string latest = EntryFolder() + "/latest.ostrelBk";
    ::unlink(latest.c_str());
    ASSERT_EQ(::symlink((elsewhere + "/latest.ostrelBk").c_str(), latest.c_str()), 0);
    const std::map<std::string, std::string> before = Contents(elsewhere);

    AutoBackupManager& manager = Manager();
    EXPECT_FALSE(manager.RecoverBackup(document_, "latest.ostrelBk", root_.file("Restored.ostrel")));
    MakeDocument(document_, R"({"v":"next"})", {{"a0", "A"}, {"a1", "A"}});
    ASSERT_TRUE(manager.BackupFile(document_, document_));
    // The link was no base for a difference, and a real copy took its place.
    EXPECT_EQ(RecordTypes().back(), "Full");
    EXPECT_FALSE(std::filesystem::is_symlink(latest));
    EXPECT_EQ(ReadJson(latest), R"({"v":"next"})");
    EXPECT_EQ(Contents(elsewhere), before);
}

}  // namespace
}  // namespace backup_test
