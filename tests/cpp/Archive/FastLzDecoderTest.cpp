#include "Archive/FastLzDecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Load(const std::string& name) {
    std::string text = ostrel::test::ReadWholeFile(ostrel::test::TestDataPath("fastlz/" + name));
    return Bytes(text.begin(), text.end());
}

// Decodes into a heap block of exactly `capacity` bytes, so that the address
// sanitizer sees any write past it; the input is copied to an exact block too.
size_t Decode(const Bytes& input, size_t length, size_t capacity, Bytes* out = nullptr) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[length == 0 ? 1 : length]);
    std::copy(input.begin(), input.begin() + static_cast<long>(length), in.get());
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity == 0 ? 1 : capacity]);
    size_t written = FastLzDecode(length == 0 ? nullptr : in.get(), length, buffer.get(), capacity);
    if (out != nullptr) {
        out->assign(buffer.get(), buffer.get() + written);
    }
    return written;
}

const char* const kCases[] = {"eleven",     "far-matches-120k", "json-like", "one-byte",
                              "random-20k", "small-31",         "text-60k",  "zeros-100k"};

TEST(FastLzDecoder, DecodesEveryReferenceBlockExactly) {
    for (const char* name : kCases) {
        Bytes raw = Load(std::string(name) + ".raw");
        for (const char* level : {".level1.fastlz", ".level2.fastlz"}) {
            SCOPED_TRACE(std::string(name) + level);
            Bytes block = Load(std::string(name) + level);
            Bytes decoded;
            ASSERT_EQ(Decode(block, block.size(), raw.size(), &decoded), raw.size());
            EXPECT_TRUE(decoded == raw);
            // One byte less room than the content needs is refused, not overrun.
            EXPECT_EQ(Decode(block, block.size(), raw.size() - 1), 0u);
        }
    }
}

TEST(FastLzDecoder, TruncatedBlockNeverYieldsTheWholeContent) {
    for (const char* name : kCases) {
        Bytes raw = Load(std::string(name) + ".raw");
        for (const char* level : {".level1.fastlz", ".level2.fastlz"}) {
            SCOPED_TRACE(std::string(name) + level);
            Bytes block = Load(std::string(name) + level);
            // Every cut of small blocks; a spread of cuts of large ones.
            size_t step = block.size() < 2048 ? 1 : block.size() / 997;
            for (size_t cut = 0; cut < block.size(); cut += step) {
                EXPECT_LT(Decode(block, cut, raw.size()), raw.size()) << "cut at " << cut;
            }
        }
    }
}

// A level-2 block that decodes 8,425 bytes of 'a' (a literal, then one match
// whose length runs on over 33 continuation bytes), followed by more.
Bytes LongRunOfA() {
    Bytes block = {0x20, 'a', 0xE0};
    block.insert(block.end(), 33, 0xFF);
    block.insert(block.end(), {0x00, 0x00});  // the length's last byte, distance 1
    return block;
}

TEST(FastLzDecoder, HandAssembledBlocks) {
    struct Case {
        const char* what;
        Bytes block;
        size_t expected;  // 0: refused
        size_t capacity = 1000;
        // Bytes at the end of the block that lie in memory but not within the
        // length given, so that reading them is seen without a sanitizer.
        size_t withheld = 0;
    };
    Bytes farCutShort = LongRunOfA();
    farCutShort.insert(farCutShort.end(), {0x3F, 0xFF, 0x00, 0x05});  // far match of 3 at distance 8,197
    Bytes farWhole = farCutShort;
    const Case cases[] = {
        {"empty input", {}, 0},
        {"literal run promised but missing", {0x00}, 0},
        {"level 3 is unknown", {0x40, 'a'}, 0},
        {"match reaching before the output", {0x00, 'a', 0x20, 0x05}, 0},
        {"match missing its distance byte", {0x00, 'a', 0x20}, 0},
        {"level 1 long match missing its length byte", {0x00, 'a', 0xE0}, 0},
        {"level 2 far distance cut short", {0x20, 'a', 0x3F, 0xFF, 0x00}, 0},
        // "ab" then a 14-byte match at distance 2: overlapping copy.
        {"level 1 overlapping long match", {0x01, 'a', 'b', 0xE0, 0x05, 0x01}, 16},
        {"a match one byte beyond the room", {0x01, 'a', 'b', 0xE0, 0x05, 0x01}, 0, 15},
        // Level 2: the length continues over a 255 byte: 6 + 255 + 3 + 3.
        {"level 2 length continuation", {0x21, 'a', 'b', 0xE0, 0xFF, 0x03, 0x01}, 269},
        {"level 2 continuation cut short", {0x21, 'a', 'b', 0xE0, 0xFF}, 0},
        {"level 2 far match", farWhole, 8428, 9000},
        {"level 2 far distance's second byte past the input", farCutShort, 0, 9000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One byte of room more than the decoder is told of, to see a write past it.
        std::vector<uint8_t> output(c.capacity + 1, 0x5A);
        const size_t length = c.block.size() - c.withheld;
        const size_t written = FastLzDecode(length == 0 ? nullptr : c.block.data(), length, output.data(), c.capacity);
        ASSERT_EQ(written, c.expected);
        EXPECT_EQ(output[c.capacity], 0x5A) << "written past the room given";
        if (c.expected == 0) continue;
        Bytes decoded;
        ASSERT_EQ(Decode(c.block, c.block.size(), c.capacity, &decoded), c.expected);
        for (size_t i = 0; i < decoded.size(); ++i) {
            // The far matches repeat 'a' alone.
            ASSERT_EQ(decoded[i], c.capacity != 1000 || i % 2 == 0 ? 'a' : 'b');
        }
    }
}

}  // namespace
