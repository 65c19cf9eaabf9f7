// Extraction into folders, the folder form and building from it, with names
// from the archive (or from archive.json) that try to leave the folder.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "Archive/IndexedArchiver.h"
#include "ArchiveFixture.h"
#include "ArchiveTestHelpers.h"
#include "support/TestSupport.h"

namespace {

using namespace archive_test;

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// Every path below `root`, relative to it.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        paths.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    // Directory iteration has no fixed order, so the paths are sorted before tests compare them
    // with literal lists.
    std::sort(paths.begin(), paths.end());
    return paths;
}

Json::Value ParseJson(const std::string& text) {
    Json::Value root;
    std::istringstream in(text);
    // A parse error is only recorded, not fatal: the caller then gets whatever was parsed and its
    // own checks on the value fail as well.
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr));
    return root;
}

// 5000 opening braces are not valid JSON, so the member makes the round trip only if it is carried
// as plain bytes.
const std::string kJsonText(5000, '{');

// One member is stored as it is, one as zlib (method 3, decoded size 10 for "some notes"), one has
// no display name, and one block has no files.
fixture::Archive Document() {
    return fixture::Build({
        {"attachments", {{"id1", "photo.png", "PNG"}, {"id2", "notes.txt", Zlib("some notes"), 3, 10}}},
        {"empty", {}},
        {"veradure", {{"veradure3.json", "", kJsonText}}},
    });
}

// The archive lies in the folder it is extracted into, so "doc" shows up in the tree. The block
// "empty" gets no folder of its own; only archive.json records it, which is why the description
// must list three blocks for the rebuild to restore it.
TEST(ArchiveFolder, ExtractAndRebuildRoundTrip) {
    TempDir dir;
    WriteWholeFile(dir.file("doc"), Document().bytes);
    ASSERT_TRUE(IndexedArchiver::ExtractArchive(dir.file("doc"), dir.path()));
    EXPECT_EQ(Tree(dir.path()),
              (std::vector<std::string>{"archive.json", "attachments", "attachments/id1", "attachments/id2", "doc",
                                        "veradure", "veradure/veradure3.json"}));
    EXPECT_EQ(ReadWholeFile(dir.file("attachments/id2")), "some notes");  // decoded
    const Json::Value description = ParseJson(ReadWholeFile(dir.file("archive.json")));
    ASSERT_EQ(description["blocks"].size(), 3u);
    EXPECT_EQ(description["blocks"][0]["identifier"].asString(), "attachments");
    EXPECT_EQ(description["blocks"][0]["files"][1]["identifier"].asString(), "id2");
    EXPECT_EQ(description["blocks"][0]["files"][1]["name"].asString(), "notes.txt");
    EXPECT_EQ(description["blocks"][1]["files"].size(), 0u);

    // The destination is inside the folder being packed. Neither it nor "doc" ends up in the
    // result, because archive.json decides what goes in and not the folder's contents.
    ASSERT_TRUE(IndexedArchiver::WriteArchiveFromFolder(dir.path(), dir.file("rebuilt")));
    EXPECT_FALSE(FileExists(dir.file("tmpArchiveCache")));
    // Same blocks and files, every one stored as it is.
    EXPECT_EQ(ReadWholeFile(dir.file("rebuilt")),
              fixture::Build({
                                 {"attachments", {{"id1", "photo.png", "PNG"}, {"id2", "notes.txt", "some notes"}}},
                                 {"empty", {}},
                                 {"veradure", {{"veradure3.json", "", kJsonText}}},
                             })
                  .bytes);
}

// The description alone sets the order: "2" comes before "1" although a sorted folder would give
// the reverse. The comment line and the unknown members "other" and "more" are accepted, and block
// "y" is built empty without a folder on disk.
TEST(ArchiveFolder, BuildReadsArchiveJsonWithCommentsAndOrder) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("b/x"));
    WriteWholeFile(dir.file("b/x/2"), "two");
    WriteWholeFile(dir.file("b/x/1"), "one");
    WriteWholeFile(
        dir.file("b/archive.json"),
        "// made by hand\n{\"blocks\":[{\"identifier\":\"x\",\"files\":[{\"identifier\":\"2\",\"name\":\"Two\"},"
        "{\"identifier\":\"1\",\"name\":\"One\",\"other\":true}]},{\"identifier\":\"y\",\"files\":[]}],"
        "\"more\":1}");
    ASSERT_TRUE(IndexedArchiver::WriteArchiveFromFolder(dir.file("b"), dir.file("out")));
    EXPECT_EQ(ReadWholeFile(dir.file("out")),
              fixture::Build({{"x", {{"2", "Two", "two"}, {"1", "One", "one"}}}, {"y", {}}}).bytes);
}

// The destination holds earlier content, so a build that opened or truncated it before all its
// input was checked would show up here.
TEST(ArchiveFolder, FailedBuildsLeaveTheDestinationUntouched) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("f/x"));
    WriteWholeFile(dir.file("f/x/1"), "one");
    // This file must exist: "f/x/../../secret" and "f/../secret" both resolve to it, so those two
    // cases can fail only because of the name and not because the file is missing.
    WriteWholeFile(dir.file("secret"), "outside");
    WriteWholeFile(dir.file("dst"), "previous");
    // In order: a file that is not there, an identifier that climbs out of its block folder, a
    // block name that climbs out of the root, an identifier that is an array instead of a string,
    // and text that does not parse.
    const char* descriptions[] = {
        "{\"blocks\":[{\"identifier\":\"x\",\"files\":[{\"identifier\":\"missing\",\"name\":\"\"}]}]}",
        "{\"blocks\":[{\"identifier\":\"x\",\"files\":[{\"identifier\":\"../../secret\",\"name\":\"\"}]}]}",
        "{\"blocks\":[{\"identifier\":\"..\",\"files\":[{\"identifier\":\"secret\",\"name\":\"\"}]}]}",
        "{\"blocks\":[{\"identifier\":\"x\",\"files\":[{\"identifier\":[\"1\"],\"name\":\"\"}]}]}",
        "{\"blocks\": not json",
    };
    for (const char* description : descriptions) {
        SCOPED_TRACE(description);
        WriteWholeFile(dir.file("f/archive.json"), description);
        EXPECT_FALSE(IndexedArchiver::WriteArchiveFromFolder(dir.file("f"), dir.file("dst")));
        EXPECT_EQ(ReadWholeFile(dir.file("dst")), "previous");
    }
    EXPECT_FALSE(IndexedArchiver::WriteArchiveFromFolder(dir.file("nothing here"), dir.file("dst")));
    EXPECT_EQ(ReadWholeFile(dir.file("dst")), "previous");
    // The full listing also proves that no temporary file stays behind after any of the six
    // failures.
    EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"dst", "f", "f/archive.json", "f/x", "f/x/1", "secret"}));
}

// Three failures come first and must leave the target alone: no such member, no such archive, and
// a target in a folder that does not exist. A success then replaces the old content.
TEST(ArchiveFolder, ExtractFileLooksAtTheMemberFirst) {
    TempDir dir;
    WriteWholeFile(dir.file("doc"), Document().bytes);
    WriteWholeFile(dir.file("target"), "keep me");
    EXPECT_FALSE(IndexedArchiver::ExtractFile(dir.file("doc"), Key("attachments", "absent"), dir.file("target")));
    EXPECT_FALSE(IndexedArchiver::ExtractFile(dir.file("missing"), Key("attachments", "id1"), dir.file("target")));
    EXPECT_FALSE(IndexedArchiver::ExtractFile(dir.file("doc"), Key("attachments", "id1"), dir.file("no/folder/x")));
    EXPECT_EQ(ReadWholeFile(dir.file("target")), "keep me");

    ASSERT_TRUE(IndexedArchiver::ExtractFile(dir.file("doc"), Key("attachments", "id2"), dir.file("target")));
    EXPECT_EQ(ReadWholeFile(dir.file("target")), "some notes");
    // Neither the folder "no" nor a partial file was created by the failed calls.
    EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"doc", "target"}));
}

// A block extraction gives each member a folder named by its identifier and a file named by its
// display name, so equal display names cannot collide. ExtractArchive differs: there the
// identifier itself is the file name.
TEST(ArchiveFolder, BlockExtractionUsesDisplayNames) {
    TempDir dir;
    WriteWholeFile(dir.file("doc"), Document().bytes);
    ASSERT_TRUE(IndexedArchiver::ExtractBlockToFolder(dir.file("doc"), "attachments", dir.file("out")));
    EXPECT_EQ(Tree(dir.file("out")), (std::vector<std::string>{"id1", "id1/photo.png", "id2", "id2/notes.txt"}));
    EXPECT_EQ(ReadWholeFile(dir.file("out/id2/notes.txt")), "some notes");
    // A block without files is a success, while an unknown block is a failure that does not even
    // create the output folder.
    EXPECT_TRUE(IndexedArchiver::ExtractBlockToFolder(dir.file("doc"), "empty", dir.file("out2")));
    EXPECT_FALSE(IndexedArchiver::ExtractBlockToFolder(dir.file("doc"), "no such block", dir.file("out3")));
    EXPECT_FALSE(FileExists(dir.file("out3")));
}

// Each bad member tries another way out: through the identifier, through the display name, by a
// bare "..", and by a separator within a name. The blocks named ".." and "" do the same at block
// level.
TEST(ArchiveFolder, NamesFromTheArchiveNeverLeaveTheFolder) {
    TempDir dir;
    WriteWholeFile(dir.file("evil"), fixture::Build({
                                                        {"attachments",
                                                         {{"../../escaped-id", "x", "1"},
                                                          {"ok", "../../escaped-name", "2"},
                                                          {"dot", "..", "3"},
                                                          {"slash", "a/b", "4"},
                                                          {"good", "fine.txt", "5"}}},
                                                        {"..", {{"escaped-block", "", "6"}}},
                                                        {"", {{"empty-block", "", "7"}}},
                                                    })
                                         .bytes);
    // Two levels of nesting keep an escape inside the temporary folder, where Tree can see it. For
    // example, "deep/down/a/../../escaped-id" would land at "deep/escaped-id".
    std::filesystem::create_directories(dir.file("deep/down"));
    EXPECT_FALSE(IndexedArchiver::ExtractBlockToFolder(dir.file("evil"), "attachments", dir.file("deep/down/a")));
    // The result is false because some names were refused, yet the remaining members are still
    // written. "ok", "dot" and "slash" appear here, unlike in the block extraction, because their
    // bad display names play no part in the paths.
    EXPECT_FALSE(IndexedArchiver::ExtractArchive(dir.file("evil"), dir.file("deep/down/b")));
    // Only the safely named members were written, all inside their folders.
    EXPECT_EQ(Tree(dir.file("deep")), (std::vector<std::string>{"down", "down/a", "down/a/good", "down/a/good/fine.txt",
                                                                "down/b", "down/b/archive.json", "down/b/attachments",
                                                                "down/b/attachments/dot", "down/b/attachments/good",
                                                                "down/b/attachments/ok", "down/b/attachments/slash"}));
    // Counting from the root catches a file that climbed above "deep", which the listing before
    // would miss.
    EXPECT_EQ(Tree(dir.path()).size(), 13u);  // evil, deep and the 11 above: nothing beside them
}

}  // namespace
