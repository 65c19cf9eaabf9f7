// Damaged and hostile archives read as absent or empty, never past their end
// and never with allocations the file cannot back (run under the sanitizers).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Archive/IndexedArchiver.h"
#include "ArchiveFixture.h"
#include "ArchiveTestHelpers.h"
#include "support/GccFalsePositives.h"
#include "support/TestSupport.h"

namespace {

using namespace archive_test;
using ostrel::test::ReadWholeFile;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

// Builds small archives in memory, overwrites chosen fields or bytes, writes the result to a
// temporary folder and checks what IndexedArchiver makes of it. The first test runs a table of
// single damages through the validity check, listing and reading, then through extraction, copying
// and an in-place put. The second makes a hundred members claim the same bytes and bounds what a
// copy and an extraction write. The edits rely on the positions that fixture::Build returns beside
// the bytes, so they must be made before anything changes the layout.
constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();
// The largest value of the four-byte count and length fields, where kHuge serves the eight-byte
// offsets and sizes.
constexpr uint32_t kHuge32 = std::numeric_limits<uint32_t>::max();

// 22 bytes long; the cases that record a decoded size one off therefore write 23 and 21.
const std::string kNotes = "some notes, compressed";

// Two blocks, so that damage to one can be seen to leave the other readable. "photo" is stored
// plainly, while "notes" is a method-3 zlib member with its decoded size recorded. The names and
// the nine bytes of "PNG bytes" are counted into offsets in SecondEntry and the damage table, so
// changing them means changing those numbers too.
fixture::Archive Sample() {
    return fixture::Build({
        {"attachments", {{"photo", "photo.png", "PNG bytes"}, {"notes", "notes.txt", Zlib(kNotes), 3, kNotes.size()}}},
        {"veradure", {{"veradure3.json", "", "{\"a\":1}"}}},
    });
}

// Position of the first file-table entry of a block, and fields in it.
size_t Entry(const fixture::Archive& a, size_t block) { return a.fileTables[block]; }
// A file-table entry is 52 fixed bytes followed by its identifier and display name. The first is
// "photo" (5) with "photo.png" (9), so "notes" begins 66 bytes into the table.
size_t SecondEntry(const fixture::Archive& a) { return a.fileTables[0] + 52 + 5 + 9; }

// One damage and the outcome expected of it; validity and readability are separate, since a file
// with a damaged magic is invalid yet still reads in full.
struct Case {
    const char* what;
    std::function<void(fixture::Archive&)> damage;
    bool valid;          // IsValidArchive with both block names
    // Out of the sample's three: 0 when the block table cannot be used, 1 when the attachments
    // block is dropped whole and only the JSON is left, 3 when the tables hold and at most
    // decoding fails.
    size_t rows;         // rows listed
    bool jsonReadable;   // ("veradure", "veradure3.json") reads
    bool notesReadable;  // ("attachments", "notes") reads
};

TEST(DamagedArchive, ReadsAsAbsentOrEmpty) {
    // Damage to a block's file table or to one of its entries costs that whole block, "photo"
    // included, but the archive stays valid because the block names are still found. A wrong
    // decoded size, method or zlib byte shows only when the member is read, so its row is still
    // listed.
    const Case cases[] = {
        {"intact", [](fixture::Archive&) {}, true, 3, true, true},
        {"table size beyond the file", [](fixture::Archive& a) { fixture::PutU64(a.bytes, a.trailer + 8, 1 << 30); },
         false, 0, false, false},
        {"table size of 2^64-1", [](fixture::Archive& a) { fixture::PutU64(a.bytes, a.trailer + 8, kHuge); }, false, 0,
         false, false},
        {"block count of 2^32-1", [](fixture::Archive& a) { fixture::PutU32(a.bytes, a.trailer + 16, kHuge32); }, false,
         0, false, false},
        {"block name length of 2^32-1",
         [](fixture::Archive& a) { fixture::PutU32(a.bytes, a.blockTable + 32, kHuge32); }, false, 0, false, false},
        {"block beyond the table", [](fixture::Archive& a) { fixture::PutU64(a.bytes, a.blockTable, a.blockTable); },
         false, 0, false, false},
        {"block offset overflowing with its size",
         [](fixture::Archive& a) { fixture::PutU64(a.bytes, a.blockTable, kHuge - 10); }, false, 0, false, false},
        {"block smaller than a trailer", [](fixture::Archive& a) { fixture::PutU64(a.bytes, a.blockTable + 8, 39); },
         false, 0, false, false},
        {"file table larger than its block",
         [](fixture::Archive& a) { fixture::PutU64(a.bytes, a.blockTrailers[0] + 8, 1 << 20); }, true, 1, true, false},
        {"file count of 2^32-1",
         [](fixture::Archive& a) { fixture::PutU32(a.bytes, a.blockTrailers[0] + 16, kHuge32); }, true, 1, true, false},
        {"identifier length of 2^32-1",
         [](fixture::Archive& a) { fixture::PutU32(a.bytes, Entry(a, 0) + 44, kHuge32); }, true, 1, true, false},
        {"display-name length past the table",
         [](fixture::Archive& a) { fixture::PutU32(a.bytes, SecondEntry(a) + 48, 200); }, true, 1, true, false},
        {"data offset beyond the block", [](fixture::Archive& a) { fixture::PutU64(a.bytes, SecondEntry(a), 1 << 20); },
         true, 1, true, false},
        {"stored size of 2^64-1", [](fixture::Archive& a) { fixture::PutU64(a.bytes, SecondEntry(a) + 8, kHuge); },
         true, 1, true, false},
        {"stored bytes running into the file table",
         [](fixture::Archive& a) { fixture::PutU64(a.bytes, SecondEntry(a) + 8, 200); }, true, 1, true, false},
        {"decoded size of 1 TiB",
         [](fixture::Archive& a) { fixture::PutU64(a.bytes, SecondEntry(a) + 28, 1ull << 40); }, true, 3, true, false},
        {"decoded size one too large",
         [&](fixture::Archive& a) { fixture::PutU64(a.bytes, SecondEntry(a) + 28, kNotes.size() + 1); }, true, 3, true,
         false},
        {"decoded size one too small",
         [&](fixture::Archive& a) { fixture::PutU64(a.bytes, SecondEntry(a) + 28, kNotes.size() - 1); }, true, 3, true,
         false},
        {"zlib stream damaged", [](fixture::Archive& a) { a.bytes[a.blockOffsets[0] + 9 + 4] ^= 0x55; }, true, 3, true,
         false},
        {"method 2 over bytes that are no FastLZ block",
         [](fixture::Archive& a) { fixture::PutU32(a.bytes, SecondEntry(a) + 24, 2); }, true, 3, true, false},
        {"members sharing stored bytes", [](fixture::Archive& a) { fixture::PutU64(a.bytes, SecondEntry(a), 4); },
         true, 1, true, false},
        {"blocks sharing bytes",
         [](fixture::Archive& a) {
             // The second block-table row starts at 47: 36 fixed bytes, ending with the name
             // length at 32, plus the 11 letters of "attachments". Its offset and then its size
             // are redirected to the first block.
             fixture::PutU64(a.bytes, a.blockTable + 47, a.blockOffsets[0]);
             fixture::PutU64(a.bytes, a.blockTable + 47 + 8, a.blockOffsets[1] - a.blockOffsets[0]);
         },
         false, 0, false, false},
        {"magic damaged", [](fixture::Archive& a) { a.bytes[a.bytes.size() - 1] = 'X'; }, false, 3, true, true},
        {"cut in the middle", [](fixture::Archive& a) { a.bytes.resize(a.bytes.size() / 2); }, false, 0, false, false},
        {"shorter than a trailer", [](fixture::Archive& a) { a.bytes.resize(39); }, false, 0, false, false},
        {"empty file", [](fixture::Archive& a) { a.bytes.clear(); }, false, 0, false, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so no damage carries over to the next.
        fixture::Archive archive = Sample();
        c.damage(archive);
        const std::string path = dir.file("damaged");
        WriteWholeFile(path, archive.bytes);

        EXPECT_EQ(IndexedArchiver::IsValidArchive(path, {"attachments", "veradure"}), c.valid);
        EXPECT_EQ(IndexedArchiver::ListFiles(path).size(), c.rows);
        EXPECT_EQ(IndexedArchiver::TryReadFile(path, Key("veradure", "veradure3.json")).has_value(), c.jsonReadable);
        // TryReadFile tells an unreadable member from an empty one; ReadFile, checked below, gives
        // an empty buffer for a failure.
        EXPECT_EQ(IndexedArchiver::TryReadFile(path, Key("attachments", "notes")).has_value(), c.notesReadable);
        if (c.notesReadable) {
            EXPECT_EQ(Text(IndexedArchiver::ReadFile(path, Key("attachments", "notes"))), kNotes);
        } else {
            EXPECT_EQ(IndexedArchiver::ReadFile(path, Key("attachments", "notes")).Size(), 0u);
        }

        // Writers neither crash nor take a damaged archive for a good one.
        const std::string folder = dir.file("out");
        IndexedArchiver::ExtractArchive(path, folder);
        // The cases share one temporary folder, so the extracted files must go before the next
        // case extracts to the same place.
        std::filesystem::remove_all(folder);
        const bool copied = IndexedArchiver::CopyArchivePuttingData(path, dir.file("copy"),
                                                                    Key("veradure", "veradure3.json"), Buffer("{}"));
        // A copy needs a valid archive but not particular block names, hence the second check with
        // an empty list.
        EXPECT_EQ(copied, c.valid || IndexedArchiver::IsValidArchive(path, {}));
        if (copied) {
            // Checked only after a successful copy, as an earlier case's copy may still lie at
            // this path.
            EXPECT_TRUE(IndexedArchiver::IsValidArchive(dir.file("copy"), {}));
        }
        // Comes last because it may change the damaged file that the checks above read.
        IndexedArchiver::PutDataInPlace(path, Key("veradure", "veradure3.json"), Buffer("{}"));
    }
}

// Members that all lie on one region of the file would be copied and
// extracted once each: a document of a hundred kilobytes would become ten
// megabytes. Such a block reads as damaged, and nothing grows beyond what the
// file holds.
TEST(DamagedArchive, MembersOnOneRegionDoNotMultiplyWhatIsWritten) {
    TempDir dir;
    fixture::Block attachments{"attachments", {}};
    // The zero padding gives each identifier three characters, "m00" to "m99", which the fixed
    // entry stride below depends on.
    for (int i = 0; i < 100; ++i) {
        // A false positive of GCC 12 (support/GccFalsePositives.h).
        OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
        attachments.files.push_back({"m" + std::string(i < 10 ? "0" : "") + std::to_string(i), "", Pattern(1024, 'm')});
        OSTREL_GCC_FALSE_POSITIVE_END
    }
    fixture::Archive archive = fixture::Build({attachments, {"veradure", {{"veradure3.json", "", "{}"}}}});
    for (size_t i = 0; i < 100; ++i) {
        // With no display name an entry takes 52 + 3 = 55 bytes, so member 2 starts 110 bytes into
        // the table.
        const size_t entry = archive.fileTables[0] + i * (52 + 3);
        fixture::PutU64(archive.bytes, entry, 0);             // every member at the block's start
        fixture::PutU64(archive.bytes, entry + 8, 100 * 1024);  // over all of its data
        // The decoded size matches the stored size, leaving the overlap as the only thing wrong
        // with the entries.
        fixture::PutU64(archive.bytes, entry + 28, 100 * 1024);
    }
    const std::string path = dir.file("doc");
    WriteWholeFile(path, archive.bytes);
    // Still valid, since overlapping members spoil only their block and not the block table.
    ASSERT_TRUE(IndexedArchiver::IsValidArchive(path, {"attachments", "veradure"}));
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(path, Key("veradure", "veradure3.json"))), "{}");

    ASSERT_TRUE(IndexedArchiver::CopyArchivePuttingData(path, dir.file("copy"), Key("attachments", "new"), Buffer("n")));
    // The 1000 bytes leave room for the new member and its table entry; copying each claim in full
    // would take 100 × 102400, about 10 million bytes.
    EXPECT_LE(std::filesystem::file_size(dir.file("copy")), archive.bytes.size() + 1000);
    IndexedArchiver::ExtractArchive(path, dir.file("out"));
    uint64_t extracted = 0;
    // The iterator throws if the folder does not exist, so the extraction has to create it even
    // though one block is damaged.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("out"))) {
        if (entry.is_regular_file()) extracted += entry.file_size();
    }
    EXPECT_LE(extracted, archive.bytes.size());
}

}  // namespace
