// The bytes on disk: what the engine writes is compared with archives the
// test writes itself, and archives of every shape the format allows are read.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "Archive/IndexedArchiver.h"
#include "ArchiveFixture.h"
#include "ArchiveTestHelpers.h"
#include "support/TestSupport.h"

namespace {

using namespace archive_test;

using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// The positions follow from the sizes: a 29-byte header, two blocks that are just 40-byte trailers
// at 29 and 69, the block table at 109, and its trailer at 200, which ends at 240.
TEST(ArchiveFormat, EmptyTwoBlockArchiveIsThe240BytesOfTheLayout) {
    TempDir dir;
    ASSERT_TRUE(IndexedArchiver::CreateArchive(dir.file("a"), {"attachments", "veradure"}));
    const std::string bytes = ReadWholeFile(dir.file("a"));

    // Written here field by field: header, two empty blocks, table, trailer.
    std::string expected = fixture::kHeader;
    // An empty block consists of its trailer alone, with table size 0 and file count 0.
    expected += fixture::Trailer(0, 0);
    expected += fixture::Trailer(0, 0);
    // A table entry is 36 fixed bytes followed by the name: offset, size, two 64-bit zeros, and
    // the 32-bit name length. That makes 47 bytes for "attachments" and 44 for "veradure".
    for (auto [offset, name] : {std::pair<uint64_t, std::string>{29, "attachments"}, {69, "veradure"}}) {
        fixture::U64(expected, offset);
        // The size of a block includes its trailer, so an empty one counts 40 and not 0.
        fixture::U64(expected, 40);
        fixture::U64(expected, 0);
        fixture::U64(expected, 0);
        fixture::U32(expected, static_cast<uint32_t>(name.size()));
        expected += name;
    }
    // 47 + 44 gives the table size of 91, for 2 entries.
    expected += fixture::Trailer(91, 2);
    ASSERT_EQ(expected.size(), 240u);
    EXPECT_EQ(bytes, expected);
    // The engine's own bytes are read back at fixed positions, so a mistake shared with the
    // fixture's writers would still be noticed.
    EXPECT_EQ(fixture::GetU64(bytes, 200 + 8), 91u);  // table size in the trailer at 200
    EXPECT_EQ(fixture::GetU64(bytes, 109), 29u);      // first entry at 109
    EXPECT_EQ(fixture::GetU64(bytes, 109 + 47), 69u);
}

// 29 bytes of header and 40 of trailer are the smallest archive, and it is valid as long as no
// block name is asked for.
TEST(ArchiveFormat, ArchiveWithoutBlocksIs69Bytes) {
    TempDir dir;
    ASSERT_TRUE(IndexedArchiver::CreateArchive(dir.file("a"), {}));
    EXPECT_EQ(ReadWholeFile(dir.file("a")), fixture::kHeader + fixture::Trailer(0, 0));
    EXPECT_TRUE(IndexedArchiver::IsValidArchive(dir.file("a"), {}));
}

// Version and magic are judged as a pair: versions 0 and 1 go with the old magic, 2 and the later
// 7 with the current one, and a mixed pair is refused. Every requested name must be present, but
// blocks beyond those requested do no harm.
TEST(ArchiveFormat, ValidityFollowsVersionAndMagic) {
    const std::string old(8, '\x22');
    struct Case {
        uint32_t version;
        std::string magic;
        std::vector<std::string> names;
        bool valid;
    } cases[] = {
        {2, fixture::kMagic, {"attachments", "veradure"}, true},
        {2, fixture::kMagic, {"attachments", "veradure", "webapp"}, false},
        {2, fixture::kMagic, {}, true},
        {1, old, {"veradure"}, true},
        {0, old, {}, true},
        {1, fixture::kMagic, {}, false},
        {2, old, {}, false},
        {7, fixture::kMagic, {}, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " names " << c.names.size());
        fixture::Options options;
        options.version = c.version;
        options.magic = c.magic;
        WriteWholeFile(dir.file("a"), fixture::Build({{"attachments", {}}, {"veradure", {}}}, options).bytes);
        EXPECT_EQ(IndexedArchiver::IsValidArchive(dir.file("a"), c.names), c.valid);
    }
    // 39 bytes are one short of a trailer, so there is nothing to read a version or magic from.
    WriteWholeFile(dir.file("short"), std::string(39, '\0'));
    EXPECT_FALSE(IndexedArchiver::IsValidArchive(dir.file("short"), {}));
    EXPECT_FALSE(IndexedArchiver::IsValidArchive(dir.file("missing"), {}));
}

// Methods 0, 1 and 7 hand back the stored bytes, method 2 decodes FastLZ of both levels, and
// method 3 decodes zlib.
TEST(ArchiveFormat, ReadsMembersOfEveryStorageMethod) {
    const std::string raw = ReadWholeFile(ostrel::test::TestDataPath("fastlz/json-like.raw"));
    const std::string fastLz1 = ReadWholeFile(ostrel::test::TestDataPath("fastlz/json-like.level1.fastlz"));
    const std::string fastLz2 = ReadWholeFile(ostrel::test::TestDataPath("fastlz/far-matches-120k.level2.fastlz"));
    const std::string far = ReadWholeFile(ostrel::test::TestDataPath("fastlz/far-matches-120k.raw"));
    const std::string text = "plain text, stored as it is";

    fixture::Block block{"webapp", {}};
    block.files = {
        {"plain", "Plain", text, 0},
        {"method1", "", text, 1},
        {"method7", "", text, 7},
        {"fast1", "", fastLz1, 2, raw.size()},
        {"fast2", "", fastLz2, 2, far.size()},
        {"zlib", "", Zlib(raw), 3, raw.size()},
        {"plain", "Second", "shadowed", 0},  // a second entry of one identifier is never found
        {"empty", "Empty", "", 0},
    };
    block.reverseData = true;  // readers follow the offsets, not the order
    TempDir dir;
    // The block "other" also has a member "plain", so a lookup that ignored the block name would
    // return "wrong block".
    WriteWholeFile(dir.file("a"), fixture::Build({{"other", {{"plain", "", "wrong block"}}}, block}).bytes);

    // An empty string stands for both a zero-length member and an absent one, because readers do
    // not tell them apart: the loop expects FileExists and TryReadFile to report neither.
    struct Expect {
        const char* id;
        std::string bytes;
    } expectations[] = {{"plain", text}, {"method1", text}, {"method7", text}, {"fast1", raw},
                        {"fast2", far},  {"zlib", raw},     {"empty", ""},     {"absent", ""}};
    for (const Expect& e : expectations) {
        SCOPED_TRACE(e.id);
        const ArchiveFileKey key = Key("webapp", e.id);
        EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("a"), key)), e.bytes);
        EXPECT_EQ(IndexedArchiver::FileExists(dir.file("a"), key), !e.bytes.empty());
        EXPECT_EQ(IndexedArchiver::TryReadFile(dir.file("a"), key).has_value(), !e.bytes.empty());
    }
    EXPECT_EQ(IndexedArchiver::GetFileInfo(dir.file("a"), Key("webapp", "plain")), "Plain");
    EXPECT_EQ(IndexedArchiver::GetFileInfo(dir.file("a"), Key("webapp", "method1")), "");
    EXPECT_EQ(IndexedArchiver::GetFileInfo(dir.file("a"), Key("webapp", "absent")), "");
    // A read of raw bytes carries the display name and method; a decoded one neither.
    EXPECT_EQ(IndexedArchiver::ReadFile(dir.file("a"), Key("webapp", "plain")).Name(), "Plain");
    // Method 7 is kept on the buffer since its bytes are still in stored form; the decoded zlib
    // member reports 0, so writing it out again would not label plain bytes as compressed.
    EXPECT_EQ(IndexedArchiver::ReadFile(dir.file("a"), Key("webapp", "method7")).StorageMethod(), 7u);
    EXPECT_EQ(IndexedArchiver::ReadFile(dir.file("a"), Key("webapp", "zlib")).StorageMethod(), 0u);

    // The stored length 0 member is listed, with size 0; sizes are stored sizes.
    const std::vector<ArchiveFileListing> rows = IndexedArchiver::ListFilesInBlocks(dir.file("a"), "webapp");
    // All eight entries are listed, even the shadowed second "plain" at index 6, which puts "zlib"
    // at 5 and "empty" at 7. A row in the listing is therefore no promise that a read finds the
    // member.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[5].fileIdentifier, "zlib");
    EXPECT_EQ(rows[5].storedSize, Zlib(raw).size());
    EXPECT_EQ(rows[7].fileIdentifier, "empty");
    EXPECT_EQ(rows[7].storedSize, 0u);
    // A zero-length member cannot be extracted, and the failed call leaves no empty file behind.
    EXPECT_FALSE(IndexedArchiver::ExtractFile(dir.file("a"), Key("webapp", "empty"), dir.file("out")));
    EXPECT_FALSE(ostrel::test::FileExists(dir.file("out")));
}

// The cut applies to block names, identifiers and display names alike, so lookups use the
// shortened form.
TEST(ArchiveFormat, NamesAreCutAtTheirFirstZeroByte) {
    TempDir dir;
    // The explicit lengths matter: built from the literal alone, each string would already end at
    // its zero byte and the archive would contain nothing to cut.
    fixture::Block block{std::string("web\0app", 7), {{std::string("id\0x", 4), std::string("na\0me", 5), "data"}}};
    WriteWholeFile(dir.file("a"), fixture::Build({block}).bytes);
    EXPECT_TRUE(IndexedArchiver::IsValidArchive(dir.file("a"), {"web"}));
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("a"), Key("web", "id"))), "data");
    EXPECT_EQ(IndexedArchiver::GetFileInfo(dir.file("a"), Key("web", "id")), "na");
}

// Lookups reach only the first block of a name: a listing lists it once,
// however often the name comes again (each again would list it anew).
TEST(ArchiveFormat, ABlockNameIsListedOnceWhateverItsRepeats) {
    TempDir dir;
    // All 300 blocks start with the member "later"; the first then gets ten members of its own, so
    // its rows can be told from those of the repeats.
    std::vector<fixture::Block> blocks(300, fixture::Block{"webapp", {{"later", "", "x"}}});
    blocks[0].files = {};
    for (int i = 0; i < 10; ++i) blocks[0].files.push_back({"first" + std::to_string(i), "", "y"});
    blocks.push_back({"other", {{"o", "", "z"}}});
    WriteWholeFile(dir.file("a"), fixture::Build(blocks).bytes);
    const std::vector<ArchiveFileListing> rows = IndexedArchiver::ListFiles(dir.file("a"));
    // Ten rows from the first "webapp" and one from "other". Listing the first block again for
    // each repeat would give 300 * 10 + 1 = 3001.
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0].fileIdentifier, "first0");
    EXPECT_EQ(rows[10].blockName, "other");
    // "later" exists only in the repeats, which a lookup does not reach.
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("a"), Key("webapp", "later"))), "");
}

TEST(ArchiveFormat, BlockTrailerWithoutTableHasNoFilesWhateverItsCount) {
    TempDir dir;
    fixture::Archive archive = fixture::Build({{"veradure", {}}});
    // The count sits 16 bytes into the trailer. It now claims 3 files while the table size stays
    // 0, and the size wins: no entries are read and the block still counts as present.
    fixture::PutU32(archive.bytes, archive.blockTrailers[0] + 16, 3);
    WriteWholeFile(dir.file("a"), archive.bytes);
    EXPECT_TRUE(IndexedArchiver::ListFiles(dir.file("a")).empty());
    EXPECT_TRUE(IndexedArchiver::IsValidArchive(dir.file("a"), {"veradure"}));
}

// A block without files leaves no trace in the listing, and "size" is the number of stored bytes,
// 5 for "12345". A missing archive gives the same empty array as an empty list, so callers cannot
// tell the two apart here.
TEST(ArchiveFormat, ListingJsonIsCompactWithALineFeed) {
    TempDir dir;
    WriteWholeFile(dir.file("a"), fixture::Build({{"attachments", {{"id-1", "photo.png", "12345"}}},
                                                  {"veradure", {}},
                                                  {"webapp", {{"Example one", "", "x"}}}})
                                      .bytes);
    EXPECT_EQ(IndexedArchiver::ListFilesAsJson(dir.file("a")),
              "[{\"blockIdentifier\":\"attachments\",\"fileIdentifier\":\"id-1\",\"name\":\"photo.png\",\"size\":5},"
              "{\"blockIdentifier\":\"webapp\",\"fileIdentifier\":\"Example one\",\"name\":\"\",\"size\":1}]\n");
    EXPECT_EQ(IndexedArchiver::ListFilesAsJson(dir.file("missing")), "[]\n");
    EXPECT_EQ(IndexedArchiver::FileListToJson({}), "[]\n");
}

// Only the block that receives data is rebuilt. The other is carried over whole, so its entry
// keeps 0xBBBB, whereas the rebuilt block turns 0x9999 into 0 but retains 0x7777 and both of its
// reserved values.
TEST(ArchiveFormat, RewriteKeepsReservedValuesAndUnchangedBlocksByteForByte) {
    // The default decoded size is spelled out only because the two values after it are positional.
    fixture::Block kept{"attachments", {{"a", "A", "alpha", 0, fixture::File().decoded, 0xAAAA, 0xBBBB}}};
    kept.reserved1 = 0x0102030405060708ull;
    kept.reserved2 = 42;
    fixture::Block changed{
        "veradure", {{"keep", "K", "kept bytes", 0, fixture::File().decoded, 0x7777, 0x9999}, {"json", "", "{}"}}};
    changed.reserved1 = 5;
    changed.reserved2 = 6;
    TempDir dir;
    const fixture::Archive source = fixture::Build({kept, changed});
    WriteWholeFile(dir.file("a"), source.bytes);

    ArchiveDataBuffer json("{\"v\":1}", 7);
    ASSERT_TRUE(IndexedArchiver::CopyArchivePuttingData(dir.file("a"), dir.file("b"), Key("veradure", "json"), json));
    const std::string copy = ReadWholeFile(dir.file("b"));

    // Independent expectation: the unchanged block as it was, the changed
    // block rebuilt with the kept file first and 0 at offset 36 of each entry.
    fixture::Block rebuilt{
        "veradure", {{"keep", "K", "kept bytes", 0, fixture::File().decoded, 0x7777, 0}, {"json", "", "{\"v\":1}"}}};
    rebuilt.reserved1 = 5;
    rebuilt.reserved2 = 6;
    EXPECT_EQ(copy, fixture::Build({kept, rebuilt}).bytes);
    // The same promise checked without the fixture's builder: everything from the end of the
    // header to the start of the second block equals the source.
    EXPECT_EQ(copy.substr(29, source.blockOffsets[1] - 29), source.bytes.substr(29, source.blockOffsets[1] - 29));
}

}  // namespace
