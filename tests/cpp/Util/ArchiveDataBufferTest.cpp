/*
 * Checks who owns the bytes of an ArchiveDataBuffer through construction, copying, moving and
 * reallocation. Construction from a pointer and a size copies the bytes, while copying a buffer
 * makes both objects point at one block. Allocate then gives the calling object a block of its
 * own, and a move takes bytes, name and method along and leaves the source like a default buffer.
 */
#include "Util/ArchiveDataBuffer.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Takes the length from Size(), since the bytes need not end in a zero.
std::string Text(const ArchiveDataBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.Data()), static_cast<std::size_t>(buffer.Size()));
}

TEST(ArchiveDataBufferTest, DefaultIsEmptyWithoutBytes) {
    ArchiveDataBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Name(), "");
    EXPECT_EQ(buffer.StorageMethod(), 0u);

    ArchiveDataBuffer zero("", 0);
    EXPECT_EQ(zero.Size(), 0u);
}

TEST(ArchiveDataBufferTest, ConstructionCopiesTheBytes) {
    char text[] = "veradure";
    ArchiveDataBuffer buffer(text, 8);
    text[0] = 'X';
    EXPECT_EQ(Text(buffer), "veradure");
}

TEST(ArchiveDataBufferTest, CopiesShareBytesUntilAllocate) {
    ArchiveDataBuffer first("abc", 3);
    first.SetName("index.json");
    first.SetStorageMethod(2);
    ArchiveDataBuffer copy = first;
    EXPECT_EQ(copy.Data(), first.Data());
    EXPECT_EQ(copy.Name(), "index.json");
    EXPECT_EQ(copy.StorageMethod(), 2u);

    // Allocate swaps the block of first only, so the memcpy cannot reach copy. The use count of 1
    // below shows that first has let go of the old block.
    ASSERT_TRUE(first.Allocate(5));
    std::memcpy(first.Data(), "12345", 5);
    EXPECT_EQ(Text(first), "12345");
    EXPECT_EQ(first.Name(), "index.json");
    EXPECT_EQ(first.StorageMethod(), 2u);
    EXPECT_EQ(Text(copy), "abc");
    EXPECT_EQ(copy.Bytes().use_count(), 1);
}

TEST(ArchiveDataBufferTest, MoveLeavesSourceAsDefault) {
    ArchiveDataBuffer source("abc", 3);
    source.SetName("n");
    source.SetStorageMethod(3);
    ArchiveDataBuffer target = std::move(source);
    EXPECT_EQ(Text(target), "abc");
    EXPECT_EQ(target.Name(), "n");
    EXPECT_EQ(target.StorageMethod(), 3u);
    EXPECT_EQ(source.Data(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.Size(), 0u);
    EXPECT_EQ(source.Name(), "");
    EXPECT_EQ(source.StorageMethod(), 0u);

    ArchiveDataBuffer other("xy", 2);
    other = std::move(target);
    EXPECT_EQ(Text(other), "abc");
    EXPECT_EQ(target.Size(), 0u);  // NOLINT(bugprone-use-after-move)
}

TEST(ArchiveDataBufferTest, ImpossibleAllocationFailsCleanly) {
    ArchiveDataBuffer buffer("abc", 3);
    // A refused request does not keep the old content: the three bytes are gone afterwards.
    EXPECT_FALSE(buffer.Allocate(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Data(), nullptr);
}

}  // namespace
