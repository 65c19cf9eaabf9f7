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

TEST(FastLzDecoder, HandAssembledBlocks) {
    struct Case {
        const char* what;
        Bytes block;
        size_t expected;  // 0: refused
    };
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
        // Level 2: the length continues over a 255 byte: 6 + 255 + 3 + 3.
        {"level 2 length continuation", {0x21, 'a', 'b', 0xE0, 0xFF, 0x03, 0x01}, 269},
        {"level 2 continuation cut short", {0x21, 'a', 'b', 0xE0, 0xFF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes decoded;
        ASSERT_EQ(Decode(c.block, c.block.size(), 1000, &decoded), c.expected);
        for (size_t i = 0; i < decoded.size(); ++i) {
            ASSERT_EQ(decoded[i], i % 2 == 0 ? 'a' : 'b');
        }
    }
}

}  // namespace
