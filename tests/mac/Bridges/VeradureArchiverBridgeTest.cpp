// The bridge forwards to its archiver; what it adds is the platform-text rule
// for the JSON, an optional attachment, the null flag and the argument order
// of writeArchive.
#include <string>

#include <gtest/gtest.h>

#include "Archive/IndexedArchiver.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

class VeradureArchiverBridgeTest : public testing::Test {
protected:
    // Declared ahead of the bridge, whose initialiser takes the path of this folder.
    TempDir dir_;
    VeradureArchiverBridge bridge_{dir_.path()};
};

TEST_F(VeradureArchiverBridgeTest, ANewBridgeHasAnEmptyJsonAndNoAttachments) {
    EXPECT_EQ(bridge_.getFileVersion(), 1);
    // JSON that was never set is empty text, while an attachment that is not there is no value at
    // all. The embedded path is made from the identifier alone, so it needs no attachment.
    EXPECT_EQ(bridge_.readVeradureJson(), std::optional<std::string>(""));
    EXPECT_EQ(bridge_.readAttachment("A1"), std::nullopt);
    EXPECT_EQ(bridge_.embeddedPathForAttachment("A1"), "ostrelEmbedded://attachments/A1");
}

TEST_F(VeradureArchiverBridgeTest, JsonThatIsNoPlatformTextReadsAsNone) {
    // The update takes bytes that are no UTF-8; only reading them as platform text fails.
    ASSERT_TRUE(bridge_.updateVeradureJson("{\"fileVersion\": 4, \"t\": \"\xff\"}"));
    EXPECT_EQ(bridge_.readVeradureJson(), std::nullopt);
    // The length 23 covers 18 bytes of JSON, the NUL and "tail". Reading stops at the NUL and
    // gives the 18 bytes back.
    ASSERT_TRUE(bridge_.updateVeradureJson(std::string("{\"fileVersion\": 5}\0tail", 23)));
    EXPECT_EQ(bridge_.readVeradureJson(), std::optional<std::string>("{\"fileVersion\": 5}"));
    EXPECT_EQ(bridge_.getFileVersion(), 0);  // the stored text, NUL and all, is no JSON
}

TEST_F(VeradureArchiverBridgeTest, LoadsWithoutAFlagAndServesAttachments) {
    WriteWholeFile(dir_.file("a.txt"), "alpha");
    ASSERT_TRUE(bridge_.addAttachmentWithFileIdentifier("A1", "a.txt", dir_.file("a.txt")));
    ASSERT_TRUE(bridge_.updateVeradureJson("{\"fileVersion\": 3}"));
    const std::string saved = dir_.file("saved.ostrel");
    // With no changes listed this is a plain copy, so the second bridge loads a file apart from
    // the first one's current archive.
    ASSERT_TRUE(IndexedArchiver::CopyArchiveWithChanges(bridge_.currentPath(), saved, {}));

    VeradureArchiverBridge other(dir_.path());
    // The flag is an output the caller may decline by passing null.
    ASSERT_TRUE(other.loadUnknownFile(saved, nullptr));
    EXPECT_EQ(other.readVeradureJson(), std::optional<std::string>("{\"fileVersion\": 3}"));
    EXPECT_EQ(other.getFileVersion(), 3);
    std::optional<ArchiveDataBuffer> bytes = other.readAttachment("A1");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->Data()), bytes->Size()), "alpha");
    EXPECT_TRUE(other.updateWithAttachmentList({}));
    EXPECT_TRUE(other.readAttachment("A1"));  // from the erased attachments
}

TEST_F(VeradureArchiverBridgeTest, WriteArchiveTakesTheArchiveFirst) {
    WriteWholeFile(dir_.file("a.txt"), "alpha");
    ASSERT_TRUE(bridge_.addAttachmentWithFileIdentifier("A1", "a.txt", dir_.file("a.txt")));
    ASSERT_TRUE(VeradureArchiverBridge::extractArchive(bridge_.currentPath(), dir_.file("folder")));
    // Both arguments are path strings, so swapping them would still compile. Only the folder
    // exists at this point, and the equal listings show that the archive was built from it.
    ASSERT_TRUE(VeradureArchiverBridge::writeArchive(dir_.file("built.ostrel"), dir_.file("folder")));
    EXPECT_EQ(IndexedArchiver::ListFilesAsJson(dir_.file("built.ostrel")),
              IndexedArchiver::ListFilesAsJson(bridge_.currentPath()));
}

}  // namespace
