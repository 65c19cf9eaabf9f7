/*
 * Drives AutoBackupManagerBridge on real archives in a temporary folder and judges it by the index
 * JSON, the files on disk and the returned flags. The tests report a save with
 * fileUpdatedWithOriginalPath, call willTerminate, and only then look for the backup in the index.
 * An index without entries reads as an empty JSON object with a newline, which is also the state
 * expected after all backups of the one document are deleted.
 */
#include "Bridges/AutoBackupManagerBridge.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Archive/IndexedArchiver.h"
#include "Util/JsonUtils.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;

// Builds the archive in two steps: an empty one with both blocks, then a copy of it with the JSON
// put into "veradure". The ".empty" file stays beside the document. A failed ASSERT here leaves
// this helper but not the calling test.
void MakeDocument(const std::string& path, const std::string& json) {
    ASSERT_TRUE(IndexedArchiver::CreateArchive(path + ".empty", {"attachments", "veradure"}));
    ASSERT_TRUE(IndexedArchiver::CopyArchivePuttingData(path + ".empty", path, {"veradure", "veradure3.json", ""},
                                                        ArchiveDataBuffer(json.data(), json.size())));
}

class AutoBackupManagerBridgeTest : public testing::Test {
protected:
    // The special folder is created here, while the backup folder is left to the bridge. root_
    // must stay declared before the paths, because their initializers call it.
    AutoBackupManagerBridgeTest() { ::mkdir(special_.c_str(), 0755); }
    TempDir root_;
    std::string backup_ = root_.file("Backup");
    std::string special_ = root_.file("SpecialBackup");
    std::string document_ = root_.file("Plan.ostrel");
};

TEST_F(AutoBackupManagerBridgeTest, AFreshInstallHasAnEmptyIndexAndNoTextIsHarmless) {
    AutoBackupManagerBridge bridge(backup_, special_, true);
    EXPECT_EQ(bridge.getBackupJsonData(), PlatformString("{}\n"));
    EXPECT_EQ(bridge.specialBackupFolder(), PlatformString(special_));
    bridge.fileUpdatedWithOriginalPath(std::nullopt);
    EXPECT_FALSE(bridge.deleteBackupsForFilePath(std::nullopt));
    EXPECT_FALSE(bridge.deleteAllButLatestBackupForFilePath(std::nullopt));
    EXPECT_FALSE(bridge.recoverBackupForOriginalPath(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_FALSE(bridge.saveSpecialBackupOfFile(std::nullopt));
    bridge.willTerminate();
    EXPECT_EQ(bridge.getBackupJsonData(), PlatformString("{}\n"));
}

TEST_F(AutoBackupManagerBridgeTest, ASavedDocumentIsBackedUpAtQuitAndRestores) {
    MakeDocument(document_, R"({"v":1})");
    AutoBackupManagerBridge bridge(backup_, special_, true);
    bridge.setBackupsEnabled(true);  // unchanged
    bridge.fileUpdatedWithOriginalPath(document_);
    bridge.willTerminate();

    // The index is keyed by names the test does not assume, so the entry is reached through the
    // first member name. The size check before it keeps that access in range.
    Json::Value index = *JsonParse(*bridge.getBackupJsonData());
    ASSERT_EQ(index.size(), 1u);
    const Json::Value& entry = index[index.getMemberNames()[0]];
    EXPECT_EQ(JsonGetString(entry, "originalFilePath"), document_);
    const std::string name = JsonGetString(entry["backupFiles"][0], "fileName");
    // After the stop, restore, special backups and deletion still work.
    const std::string target = root_.file("Restored.ostrel");
    EXPECT_TRUE(bridge.recoverBackupForOriginalPath(document_, name, target));
    EXPECT_EQ(ReadWholeFile(target), ReadWholeFile(document_));
    // The path offered depends on what is already in the folder: "Plan.ostrel" while that name is
    // free, and "Plan 2.ostrel" once the save below has used it.
    EXPECT_EQ(bridge.getSpecialBackupPathForFile(document_), PlatformString(special_ + "/Plan.ostrel"));
    EXPECT_TRUE(bridge.saveSpecialBackupOfFile(document_));
    EXPECT_EQ(bridge.getSpecialBackupPathForFile(document_), PlatformString(special_ + "/Plan 2.ostrel"));
    EXPECT_TRUE(bridge.deleteAllButLatestBackupForFilePath(document_));
    EXPECT_TRUE(bridge.deleteBackupsForFilePath(document_));
    EXPECT_EQ(bridge.getBackupJsonData(), PlatformString("{}\n"));
}

TEST_F(AutoBackupManagerBridgeTest, WithBackupsOffNothingIsBackedUpAtQuit) {
    MakeDocument(document_, R"({"v":1})");
    AutoBackupManagerBridge bridge(backup_, special_, false);
    bridge.setBackupsEnabled(false);  // unchanged
    bridge.fileUpdatedWithOriginalPath(document_);
    bridge.willTerminate();
    EXPECT_EQ(bridge.getBackupJsonData(), PlatformString("{}\n"));
    // Asking the bridge alone would not show a stray write, so the disk is checked too: with
    // backups off, quitting must not leave even an empty index file.
    EXPECT_FALSE(FileExists(backup_ + "/index.json"));
}

}  // namespace
