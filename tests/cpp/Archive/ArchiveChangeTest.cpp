// Changing archives: in place where the rule admits it, else by copy; and
// failures that are reported instead of leaving damage behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Archive/IndexedArchiver.h"
#include "ArchiveFixture.h"
#include "ArchiveTestHelpers.h"
#include "support/TestSupport.h"

namespace {

using namespace archive_test;

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::RunWithFileSizeLimit;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// The child ran to its end and its body answered false: a refused write is
// reported, and a crash on the full device does not pass for one.
bool ReportedFailure(const ostrel::test::ChildOutcome& outcome) { return outcome.exited && !outcome.answer; }

// Keeps the order in which the archive lists them, which the copy tests rely on to see where
// replaced files end up.
std::vector<std::string> Identifiers(const std::string& path, const std::string& block) {
    std::vector<std::string> ids;
    for (const ArchiveFileListing& row : IndexedArchiver::ListFilesInBlocks(path, block))
        ids.push_back(row.fileIdentifier);
    return ids;
}

// Counts direct entries only, folders included, so a leftover temporary file beside the output
// shows up as one too many.
size_t EntriesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// Runs three puts of the same file through the in-place rule; each step depends on the region the
// one before left behind.
TEST(ArchiveInPlace, JsonUpdatesFollowTheSizeRule) {
    TempDir dir;
    const std::string path = dir.file("doc");
    ASSERT_TRUE(IndexedArchiver::CreateArchive(path, {"attachments", "veradure"}));
    const ArchiveFileKey json = Key("veradure", "veradure3.json");

    // Empty last block: in place; the archive grows by the data and one entry.
    ASSERT_TRUE(IndexedArchiver::PutDataInPlace(path, json, Buffer(Pattern(600000, 'a'))));
    // 240 is the empty archive: header 29, two empty blocks of 40, block table rows of 36 + 11 and
    // 36 + 8, trailer 40. The new table entry takes 52 bytes plus the 14 of its identifier.
    EXPECT_EQ(ReadWholeFile(path).size(), 240u + 600000 + 52 + 14);

    // 500,000 >= 600,000 - 524,288 and >= 480,000: in place, the block keeps its size.
    ASSERT_TRUE(IndexedArchiver::PutDataInPlace(path, json, Buffer(Pattern(500000, 'b'))));
    const std::string bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes.size(), 240u + 600000 + 52 + 14);
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(path, json)), Pattern(500000, 'b'));
    // The last block's data starts at 69, behind the 29-byte header and the 40 bytes of the empty
    // first block.
    EXPECT_EQ(bytes.substr(69 + 500000, 100000), std::string(100000, '\0'));                // zero fill behind the data
    // Counts back from the end over the 40-byte trailer and the 44-byte row of the last block; the
    // block size is the second 8-byte field of that row.
    EXPECT_EQ(fixture::GetU64(bytes, bytes.size() - 40 - 44 + 8), 600000u + 52 + 14 + 40);  // block size kept

    // 470,000 is below four fifths of 600,000: refused, nothing written.
    EXPECT_FALSE(IndexedArchiver::PutDataInPlace(path, json, Buffer(Pattern(470000, 'c'))));
    // The limit still counts from the 600,000-byte region, not from the 500,000 bytes now held:
    // four fifths of those would be 400,000 and would have let the put through.
    EXPECT_EQ(ReadWholeFile(path), bytes);
}

// Each case pairs an archive with changes that may not be made in place. The refusal has to leave
// every byte as it was, since the same file is then the source for a change by copy.
TEST(ArchiveInPlace, RefusedChangesLeaveTheFileAsItWas) {
    TempDir dir;
    // A last block of one 400,000-byte file and no zero fill: old region below 524,288.
    fixture::Block small{"veradure", {{"json", "", Pattern(400000, 'x')}}};
    // A foreign archive: same tables, but the header is not this program's.
    fixture::Options foreignHeader;
    foreignHeader.header = "other";
    // A foreign archive whose last block in the table lies first in the file.
    fixture::Options reordered;
    // Table row 1, the veradure block, is written first, so growing it would run into the
    // attachments block behind it.
    reordered.physicalOrder = {1, 0};
    // At 600,000 bytes the old region passes the size rule, so the cases that use it are refused
    // for the identifier or the source file instead.
    fixture::Block big{"veradure", {{"json", "", Pattern(600000, 'y')}}};

    struct Case {
        const char* what;
        std::string archive;
        std::vector<ArchiveChange> changes;
    } cases[] = {
        {"old region too small, same size",
         fixture::Build({{"attachments", {}}, small}).bytes,
         {ArchiveChange::PutData(Key("veradure", "json"), Buffer(Pattern(400000, 'z')))}},
        {"old region too small, larger",
         fixture::Build({{"attachments", {}}, small}).bytes,
         {ArchiveChange::PutData(Key("veradure", "json"), Buffer(Pattern(600000, 'z')))}},
        {"not the last block",
         fixture::Build({{"attachments", {}}, {"veradure", {}}}).bytes,
         {ArchiveChange::PutData(Key("attachments", "a"), Buffer("a"))}},
        {"two changes",
         fixture::Build({{"attachments", {}}, {"veradure", {}}}).bytes,
         {ArchiveChange::PutData(Key("veradure", "a"), Buffer("a")),
          ArchiveChange::PutData(Key("veradure", "b"), Buffer("b"))}},
        {"other identifier",
         fixture::Build({{"attachments", {}}, big}).bytes,
         {ArchiveChange::PutData(Key("veradure", "other"), Buffer(Pattern(600000, 'z')))}},
        {"source file for a held identifier",
         fixture::Build({{"attachments", {}}, big}).bytes,
         {ArchiveChange::PutFile(Key("veradure", "json"), "", "/etc/hostname")}},
        {"foreign header",
         fixture::Build({{"attachments", {}}, {"veradure", {}}}, foreignHeader).bytes,
         {ArchiveChange::PutData(Key("veradure", "json"), Buffer("{}"))}},
        {"last block not last in the file",
         fixture::Build({{"attachments", {{"photo", "p.png", Pattern(1000, 'p')}}}, {"veradure", {}}}, reordered).bytes,
         {ArchiveChange::PutData(Key("veradure", "json"), Buffer(Pattern(5000, 'j')))}},
        {"not an archive", std::string(100, 'x'), {ArchiveChange::PutData(Key("veradure", "json"), Buffer("{}"))}},
        // Names padded with zero bytes read cut, so the rewritten table would be shorter.
        {"block names padded with zero bytes",
         fixture::Build({{std::string("attachments\0\0", 13), {}}, {std::string("veradure\0\0\0", 11), {}}}).bytes,
         {ArchiveChange::PutData(Key("veradure", "json"), Buffer("{}"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(dir.file("a"), c.archive);
        EXPECT_FALSE(IndexedArchiver::TryUpdateInPlace(dir.file("a"), c.changes));
        EXPECT_EQ(ReadWholeFile(dir.file("a")), c.archive);
    }
    // An empty change list on a missing file must fail as well, without creating the file as a
    // side effect.
    EXPECT_FALSE(IndexedArchiver::TryUpdateInPlace(dir.file("missing"), {}));
    EXPECT_FALSE(FileExists(dir.file("missing")));
}

// Shows the way out for an archive that is refused in place: copy it once, then later puts work in
// place on the copy.
TEST(ArchiveInPlace, ACopyGivesAForeignArchiveThisProgramsLayout) {
    TempDir dir;
    fixture::Options reordered;
    reordered.physicalOrder = {1, 0};
    reordered.header = "x";
    WriteWholeFile(
        dir.file("a"),
        fixture::Build({{"attachments", {{"photo", "p.png", Pattern(1000, 'p')}}}, {"veradure", {}}}, reordered).bytes);
    const ArchiveFileKey json = Key("veradure", "json");
    ASSERT_FALSE(IndexedArchiver::PutDataInPlace(dir.file("a"), json, Buffer("{}")));
    // Erasing an identifier that is not there changes no content, so this is a plain copy that
    // still lays the blocks out anew and writes this program's header.
    ASSERT_TRUE(IndexedArchiver::CopyArchiveErasingFile(dir.file("a"), dir.file("b"), Key("attachments", "none")));
    ASSERT_TRUE(IndexedArchiver::PutDataInPlace(dir.file("b"), json, Buffer("{\"v\":2}")));
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("b"), json)), "{\"v\":2}");
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("b"), Key("attachments", "photo"))), Pattern(1000, 'p'));
}

TEST(ArchiveCopy, PutsAndErasesRebuildOnlyTheirBlock) {
    TempDir dir;
    const fixture::Archive source = fixture::Build({
        {"attachments", {{"a", "A", "alpha"}, {"b", "B", "beta"}, {"c", "C", "gamma"}}},
        {"veradure", {{"veradure3.json", "", "{}"}}},
    });
    WriteWholeFile(dir.file("src"), source.bytes);
    WriteWholeFile(dir.file("new.png"), "png bytes");
    // The erase of an absent file and the put into an absent block have no target; they are passed
    // over and the copy still succeeds.
    const std::vector<ArchiveChange> changes = {
        ArchiveChange::PutData(Key("attachments", "b"), Buffer("BETA", "B2")),
        ArchiveChange::Erase(Key("attachments", "a")),
        ArchiveChange::Erase(Key("attachments", "never there")),
        ArchiveChange::PutFile(Key("attachments", "d"), "new.png", dir.file("new.png")),
        ArchiveChange::PutData(Key("no such block", "x"), Buffer("x")),
    };
    ASSERT_TRUE(IndexedArchiver::CopyArchiveWithChanges(dir.file("src"), dir.file("dst"), changes));

    // Unchanged files keep their order, replaced and new ones follow in list order.
    EXPECT_EQ(Identifiers(dir.file("dst"), "attachments"), (std::vector<std::string>{"c", "b", "d"}));
    EXPECT_EQ(IndexedArchiver::GetFileInfo(dir.file("dst"), Key("attachments", "b")), "B2");
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("dst"), Key("attachments", "d"))), "png bytes");
    EXPECT_TRUE(IndexedArchiver::IsValidArchive(dir.file("dst"), {"attachments", "veradure"}));
    EXPECT_FALSE(IndexedArchiver::IsValidArchive(dir.file("dst"), {"no such block"}));
    // The unchanged block is copied byte for byte.
    const std::string copy = ReadWholeFile(dir.file("dst"));
    // The block runs up to the block table because it is the last one in the file; the slice
    // covers its data, file table and trailer. Its offsets count from its own start, so the bytes
    // stay valid although the block moves.
    const std::string veradure =
        source.bytes.substr(source.blockOffsets[1], source.blockTable - source.blockOffsets[1]);
    EXPECT_NE(copy.find(veradure), std::string::npos);
}

// A put whose source cannot be read is dropped as if it had not been listed, and the copy goes on
// with the rest.
TEST(ArchiveCopy, AnUnreadableSourceFileNeverCostsTheEntryItWouldReplace) {
    TempDir dir;
    WriteWholeFile(dir.file("src"), fixture::Build({{"attachments", {{"a", "A", "alpha"}}}}).bytes);
    WriteWholeFile(dir.file("short"), "12345");
    const std::vector<ArchiveChange> changes = {
        ArchiveChange::PutFile(Key("attachments", "a"), "A2", dir.file("missing")),
        ArchiveChange::PutFile(Key("attachments", "new"), "N", dir.file("missing")),
        // A byte range that the source does not hold is unreadable too.
        ArchiveChange::PutFileRange(Key("attachments", "range"), "R", dir.file("short"), 3, 10),
        ArchiveChange::PutFileRange(Key("attachments", "ok"), "R", dir.file("short"), 1, 3),
    };
    ASSERT_TRUE(IndexedArchiver::CopyArchiveWithChanges(dir.file("src"), dir.file("dst"), changes));
    // The range from 3 with length 10 would end at 13 in a 5-byte file, so it adds nothing; the
    // one from 1 with length 3 gives "234".
    EXPECT_EQ(Identifiers(dir.file("dst"), "attachments"), (std::vector<std::string>{"a", "ok"}));
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("dst"), Key("attachments", "a"))), "alpha");
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("dst"), Key("attachments", "ok"))), "234");
}

TEST(ArchiveCopy, LargeSourceFilesAreStreamedWhole) {
    TempDir dir;
    ASSERT_TRUE(IndexedArchiver::CreateArchive(dir.file("src"), {"attachments", "veradure"}));
    const uint64_t size = 62914560;  // 60 MiB: above the whole-read limit
    {
        // The inner scope closes the stream, so the file is complete before the copy reads it.
        // Sixty chunks of 1 MiB make up the size.
        std::string chunk = Pattern(1 << 20, 'q');
        std::ofstream big(dir.file("big"), std::ios::binary);
        for (uint64_t i = 0; i < size / chunk.size(); ++i)
            big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    ASSERT_TRUE(IndexedArchiver::CopyArchivePuttingFile(dir.file("src"), dir.file("dst"), Key("attachments", "big"),
                                                        "big.bin", dir.file("big")));
    const std::vector<ArchiveFileListing> rows = IndexedArchiver::ListFiles(dir.file("dst"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].storedSize, size);
    ASSERT_TRUE(IndexedArchiver::ExtractFile(dir.file("dst"), Key("attachments", "big"), dir.file("out")));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 60 MiB of text.
    EXPECT_TRUE(ReadWholeFile(dir.file("out")) == ReadWholeFile(dir.file("big")));
}

// The failing calls that name dst share one existing file, so a single check after them shows that
// none of them touched it.
TEST(ArchiveCopy, FailedCopiesReplaceNothing) {
    TempDir dir;
    WriteWholeFile(dir.file("src"),
                   fixture::Build({{"attachments", {{"a", "A", Pattern(1 << 20, 'a')}}}, {"veradure", {}}}).bytes);
    WriteWholeFile(dir.file("dst"), "previous archive");
    WriteWholeFile(dir.file("junk"), std::string(500, 'j'));
    const std::vector<ArchiveChange> put = {ArchiveChange::PutData(Key("veradure", "json"), Buffer("{}"))};

    EXPECT_FALSE(IndexedArchiver::CopyArchiveWithChanges(dir.file("missing"), dir.file("dst"), put));
    EXPECT_FALSE(IndexedArchiver::CopyArchiveWithChanges(dir.file("junk"), dir.file("dst"), put));
    EXPECT_FALSE(IndexedArchiver::CopyArchiveWithChanges(dir.file("src"), dir.file("no/such/folder/dst"), put));
    // The device fills up half way through the copy.
    EXPECT_TRUE(ReportedFailure(RunWithFileSizeLimit(
        100000, [&] { return IndexedArchiver::CopyArchiveWithChanges(dir.file("src"), dir.file("dst"), put); })));
    // Three blocks with one-letter names need 29 + 3 * 40 + 3 * 37 + 40 = 300 bytes, so a limit of
    // 100 stops the write.
    EXPECT_TRUE(ReportedFailure(RunWithFileSizeLimit(100, [&] {
        return IndexedArchiver::CreateArchive(dir.file("dst"), {"a", "b", "c"});
    })));
    EXPECT_EQ(ReadWholeFile(dir.file("dst")), "previous archive");
    EXPECT_EQ(EntriesIn(dir.path()), 3u);  // no temporary file left behind
    EXPECT_FALSE(FileExists(dir.file("no")));

    // And the same copy with room to spare replaces it.
    ASSERT_TRUE(IndexedArchiver::CopyArchiveWithChanges(dir.file("src"), dir.file("dst"), put));
    // Proves that the put itself was valid, so the failures above came from their inputs and
    // limits.
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("dst"), Key("veradure", "json"))), "{}");
}

// The archive starts at 240 bytes and would need more than 600,000, so the limit of 100,000 is hit
// while the data is written.
TEST(ArchiveInPlace, AWriteThatFailsIsReported) {
    TempDir dir;
    ASSERT_TRUE(IndexedArchiver::CreateArchive(dir.file("doc"), {"attachments", "veradure"}));
    EXPECT_TRUE(ReportedFailure(RunWithFileSizeLimit(100000, [&] {
        return IndexedArchiver::PutDataInPlace(dir.file("doc"), Key("veradure", "json"), Buffer(Pattern(600000, 'j')));
    })));
}

TEST(ArchiveInPlace, AWriteThatFailsHalfWayLeavesThePreviousArchive) {
    // A larger JSON that still qualifies for in place, on a device that fills
    // up just beyond the old end: while the JSON itself is written, or only
    // while the small tables behind it are.
    struct Case {
        size_t newSize;
        size_t room;  // bytes the file may grow by
    } const cases[] = {{650000, 10}, {600100, 10}, {600100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.newSize) + " bytes, room " + std::to_string(c.room));
        TempDir dir;
        const std::string doc = dir.file("doc");
        ASSERT_TRUE(IndexedArchiver::CreateArchive(doc, {"attachments", "veradure"}));
        // The first JSON goes in by copy, and the rename then makes the copy the document, so the
        // put under test meets a full 600,000-byte region.
        ASSERT_TRUE(IndexedArchiver::CopyArchivePuttingData(doc, dir.file("tmp"), Key("veradure", "json"),
                                                            Buffer(Pattern(600000, 'a'))));
        std::filesystem::rename(dir.file("tmp"), doc);
        // This is 240 + 600,000 + 52 + 4 = 600,296 bytes. New data starts at 69: 650,000 bytes run
        // past that end, while 600,100 end at 600,169 and only the tables behind them, 100 bytes
        // further on than before, go over.
        const std::string before = ReadWholeFile(doc);

        EXPECT_TRUE(ReportedFailure(RunWithFileSizeLimit(before.size() + c.room, [&] {
            return IndexedArchiver::PutDataInPlace(doc, Key("veradure", "json"), Buffer(Pattern(c.newSize, 'b')));
        })));
        EXPECT_TRUE(ReadWholeFile(doc) == before);
        EXPECT_TRUE(IndexedArchiver::IsValidArchive(doc, {"attachments", "veradure"}));
        EXPECT_TRUE(Text(IndexedArchiver::ReadFile(doc, Key("veradure", "json"))) == Pattern(600000, 'a'));
    }
}

// The old content is longer than the new archive, so leftover bytes would show in the size.
TEST(ArchiveCopy, CreateReplacesAnExistingFile) {
    TempDir dir;
    WriteWholeFile(dir.file("a"), std::string(1000, 'x'));
    ASSERT_TRUE(IndexedArchiver::CreateArchive(dir.file("a"), {"attachments"}));
    EXPECT_TRUE(IndexedArchiver::IsValidArchive(dir.file("a"), {"attachments"}));
    // Header 29, one empty block 40, one row of 36 + 11 = 47 and the trailer 40 make 156 bytes.
    EXPECT_EQ(ReadWholeFile(dir.file("a")).size(), 29u + 40 + 47 + 40);
}

}  // namespace
