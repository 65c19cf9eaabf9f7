/*
 * Checks reading, listing and extracting through IndexedArchiverBridge against small archives that
 * are built with IndexedArchiver itself. MakeSamples supplies the same three members to each test,
 * one of them without bytes, because that member is treated differently: it is listed, but cannot
 * be read or extracted. Calls for a single file take the file identifier, the block and then the
 * archive, whereas the folder calls take the archive first. Failure shows as an empty optional, an
 * empty list or false.
 */
#include "Bridges/IndexedArchiverBridge.h"

#include <gtest/gtest.h>

#include <string>

#include "Archive/IndexedArchiver.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;

// The name set here is what a listing shows as "name"; it is separate from the file identifier
// under which the member is stored and looked up.
ArchiveDataBuffer Buffer(const std::string& bytes, const std::string& name) {
    ArchiveDataBuffer buffer(bytes.data(), bytes.size());
    buffer.SetName(name);
    return buffer;
}

// A samples archive: two example files, one starter, one empty member.
std::string MakeSamples(const TempDir& dir) {
    const std::string path = dir.file("samples.idxar");
    // EXPECT is used because the function returns a string, and the fatal ASSERT macros need a
    // void function. A failure is still recorded, but the path is returned all the same.
    EXPECT_TRUE(IndexedArchiver::CreateArchive(dir.file("empty"), {"samples"}));
    EXPECT_TRUE(IndexedArchiver::CopyArchiveWithChanges(
        dir.file("empty"), path,
        {ArchiveChange::PutData({"samples", "Example one", ""}, Buffer("first", "One.ostrel")),
         ArchiveChange::PutData({"samples", "Starter plan", ""}, Buffer("second", "Plan.ostrel")),
         ArchiveChange::PutData({"samples", "Example empty", ""}, Buffer("", ""))}));
    return path;
}

TEST(IndexedArchiverBridge, ReadFileTellsMissingFromPresent) {
    TempDir dir;
    const std::string samples = MakeSamples(dir);
    const std::optional<ArchiveDataBuffer> found = IndexedArchiverBridge::readFile("Example one", "samples", samples);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->Data()), found->Size()), "first");
    EXPECT_FALSE(IndexedArchiverBridge::readFile("Example two", "samples", samples).has_value());
    EXPECT_FALSE(IndexedArchiverBridge::readFile("Example one", "webapp", samples).has_value());
    // A member with no bytes reads the same as an unknown identifier, an unknown block or a
    // missing archive, so a caller cannot tell these cases apart from the result.
    EXPECT_FALSE(IndexedArchiverBridge::readFile("Example empty", "samples", samples).has_value());
    EXPECT_FALSE(IndexedArchiverBridge::readFile("Example one", "samples", dir.file("missing")).has_value());
    // Identifier first, then block: swapped arguments find nothing.
    EXPECT_FALSE(IndexedArchiverBridge::readFile("samples", "Example one", samples).has_value());
}

TEST(IndexedArchiverBridge, ListsAsDictionariesAndJson) {
    TempDir dir;
    const std::string samples = MakeSamples(dir);
    const Json::Value all = IndexedArchiverBridge::listFilesInArchive(samples);
    ASSERT_EQ(all.size(), 3u);
    // Entries come in the order they were put, so index 1 is the starter plan. Its size of 6 is
    // the length of "second".
    EXPECT_EQ(all[1]["blockIdentifier"].asString(), "samples");
    EXPECT_EQ(all[1]["fileIdentifier"].asString(), "Starter plan");
    EXPECT_EQ(all[1]["name"].asString(), "Plan.ostrel");
    EXPECT_EQ(all[1]["size"].asUInt64(), 6u);

    // Leaving the filter out lists everything, but an empty filter list matches nothing. An empty
    // string matches all three members, and "Example" matches two, the empty member included. With
    // several texts, matching one of them is enough.
    EXPECT_EQ(IndexedArchiverBridge::listFilesInArchive(samples, {}).size(), 0u);
    EXPECT_EQ(IndexedArchiverBridge::listFilesInArchive(samples, {""}).size(), 3u);
    EXPECT_EQ(IndexedArchiverBridge::listFilesInArchive(samples, {"Example"}).size(), 2u);
    EXPECT_EQ(IndexedArchiverBridge::listFilesInArchive(samples, {"Example", "Starter"}).size(), 3u);
    EXPECT_EQ(IndexedArchiverBridge::listFilesInArchive(dir.file("missing")).size(), 0u);

    EXPECT_EQ(IndexedArchiverBridge::listFilesInArchiveAsJson(samples, {"Starter"}),
              "[{\"blockIdentifier\":\"samples\",\"fileIdentifier\":\"Starter plan\",\"name\":\"Plan.ostrel\","
              "\"size\":6}]\n");
    EXPECT_EQ(IndexedArchiverBridge::listFilesInArchiveAsJson(dir.file("missing")), "[]\n");
}

TEST(IndexedArchiverBridge, FolderRoundTripTakesTheArchiveFirst) {
    TempDir dir;
    const std::string samples = MakeSamples(dir);
    // The empty member cannot be extracted, so the folder form is incomplete.
    EXPECT_FALSE(IndexedArchiverBridge::extractArchive(samples, dir.file("folder")));

    const std::string clean = dir.file("clean.idxar");
    // Erasing the empty member leaves two that can be extracted, so the folder form can be
    // complete this time.
    ASSERT_TRUE(IndexedArchiver::CopyArchiveErasingFile(samples, clean, {"samples", "Example empty", ""}));
    ASSERT_TRUE(IndexedArchiverBridge::extractArchive(clean, dir.file("folder2")));
    ASSERT_TRUE(IndexedArchiverBridge::writeArchive(dir.file("rebuilt.idxar"), dir.file("folder2")));
    // Comparing whole files means that identifiers, names, order and contents must all survive the
    // way through the folder.
    EXPECT_EQ(ReadWholeFile(dir.file("rebuilt.idxar")), ReadWholeFile(clean));

    ASSERT_TRUE(IndexedArchiverBridge::extractFile("Starter plan", "samples", clean, dir.file("plan.ostrel")));
    EXPECT_EQ(ReadWholeFile(dir.file("plan.ostrel")), "second");
    EXPECT_FALSE(IndexedArchiverBridge::extractFile("Example empty", "samples", samples, dir.file("x")));
    // A refused extraction must not leave an empty file at the target, which could be mistaken for
    // a result.
    EXPECT_FALSE(ostrel::test::FileExists(dir.file("x")));
}

}  // namespace
