// What reading costs in memory: the largest single allocation made while an
// operation runs.
#include <gtest/gtest.h>

#include <string>

#include "AllocationTracker.h"
#include "Archive/IndexedArchiver.h"
#include "ArchiveFixture.h"
#include "ArchiveTestHelpers.h"
#include "support/TestSupport.h"

namespace {

using namespace archive_test;
using ostrel::test::TempDir;
using ostrel::test::WriteWholeFile;

constexpr size_t kSmall = 256 * 1024;

TEST(ArchiveMemory, ReadingOneMemberAllocatesNoCopyBuffer) {
    TempDir dir;
    WriteWholeFile(
        dir.file("doc"),
        fixture::Build({{"attachments", {{"a", "a.bin", Pattern(3 << 20, 'a')}, {"b", "b.bin", Pattern(3 << 20, 'b')}}},
                        {"veradure", {{"veradure3.json", "", "{\"small\":true}"}}}})
            .bytes);
    const ArchiveFileKey json = Key("veradure", "veradure3.json");
    EXPECT_LT(LargestAllocation(
                  [&] { EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("doc"), json)), "{\"small\":true}"); }),
              kSmall);
    EXPECT_LT(LargestAllocation([&] { EXPECT_TRUE(IndexedArchiver::FileExists(dir.file("doc"), json)); }), kSmall);
    EXPECT_LT(LargestAllocation([&] { EXPECT_EQ(IndexedArchiver::ListFiles(dir.file("doc")).size(), 3u); }), kSmall);
    EXPECT_LT(
        LargestAllocation([&] { EXPECT_TRUE(IndexedArchiver::ExtractFile(dir.file("doc"), json, dir.file("json"))); }),
        kSmall);
    // A copy streams through one buffer of at most 10 MiB, here sized to the largest run it moves.
    EXPECT_LE(
        LargestAllocation([&] {
            EXPECT_TRUE(IndexedArchiver::CopyArchivePuttingData(dir.file("doc"), dir.file("copy"), json, Buffer("{}")));
        }),
        size_t{10485760});
}

// Between files the kernel copies: no buffer holds the moved bytes, for the
// copy with a change, a put from a file, and an extraction.
TEST(ArchiveMemory, CopiesBetweenFilesNeedNoCopyBuffer) {
    TempDir dir;
    WriteWholeFile(dir.file("doc"), fixture::Build({{"attachments", {{"a", "a.bin", Pattern(3 << 20, 'a')}}},
                                                    {"veradure", {{"veradure3.json", "", "{}"}}}})
                                        .bytes);
    WriteWholeFile(dir.file("photo"), Pattern(3 << 20, 'p'));
    EXPECT_LT(LargestAllocation([&] {
                  EXPECT_TRUE(IndexedArchiver::CopyArchivePuttingFile(dir.file("doc"), dir.file("copy"),
                                                                      Key("attachments", "p"), "p.png", dir.file("photo")));
              }),
              kSmall);
    EXPECT_LT(LargestAllocation([&] {
                  EXPECT_TRUE(IndexedArchiver::ExtractFile(dir.file("copy"), Key("attachments", "a"), dir.file("a")));
              }),
              kSmall);
    EXPECT_EQ(ostrel::test::ReadWholeFile(dir.file("a")), Pattern(3 << 20, 'a'));
    EXPECT_EQ(Text(IndexedArchiver::ReadFile(dir.file("copy"), Key("attachments", "p"))), Pattern(3 << 20, 'p'));
}

TEST(ArchiveMemory, RecordedSizesAreNotTakenOnTrust) {
    TempDir dir;
    // 1 GiB claimed by a few dozen stored bytes: no codec expands that far.
    WriteWholeFile(dir.file("doc"), fixture::Build({{"webapp",
                                                     {{"zlib", "", Zlib("tiny"), 3, 1ull << 30},
                                                      {"fastlz", "",
                                                       std::string("\x03"
                                                                   "abcd",
                                                                   5),
                                                       2, 1ull << 30}}}})
                                        .bytes);
    for (const char* id : {"zlib", "fastlz"}) {
        SCOPED_TRACE(id);
        EXPECT_LT(LargestAllocation([&] {
                      EXPECT_FALSE(IndexedArchiver::TryReadFile(dir.file("doc"), Key("webapp", id)).has_value());
                  }),
                  kSmall);
    }
}

}  // namespace
