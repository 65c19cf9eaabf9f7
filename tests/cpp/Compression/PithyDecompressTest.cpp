// The decompressor on hand-made blocks, well formed and malformed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Compression/pithy.h"

namespace {

// Feeds hand-made byte blocks to pithy_Decompress and pithy_ReadUncompressedLength, without using
// the compressor, so that malformed input can be tried as well. Bytes and Cycle build the blocks
// and the expected output, and two tables pair them with a result, where an empty optional means
// refusal. Bytes appends one char at a time, so zero bytes inside a block are kept.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// `pattern` repeated to `n` bytes.
std::string Cycle(const std::string& pattern, size_t n) {
    // The current size picks the next pattern byte, so the last repeat may be partial:
    // Cycle("abcd", 67) is 16 whole patterns and then "abc".
    std::string s;
    while (s.size() < n) s += pattern[s.size() % pattern.size()];
    return s;
}

struct Case {
    const char* name;
    std::string block;
    // Capacity handed to the decompressor, which may differ from the length in the block's header.
    size_t outputSize;
    std::optional<std::string> expected;  // nothing when the block must be refused
};

TEST(PithyDecompress, HandMadeBlocks) {
    // The low two bits of 0x0C are 0, which marks a literal, and the rest holds the length less
    // one: 3 + 1 = 4.
    const std::string abcd = Bytes({0x0C}) + "abcd";  // literal of 4 bytes
    // In the overlapping run, tag 0x46 has low bits 2, so two offset bytes follow, and its length
    // is 17 + 1 = 18; with the 2 literal bytes that makes 20. In the long copy, 0xFA asks for one
    // length byte, and 63 + 0 after 4 literal bytes gives 67.
    const Case cases[] = {
        {"literal and short copy", Bytes({8}) + abcd + Bytes({0x01, 4}), 8, "abcdabcd"},
        {"run through an overlapping copy", Bytes({20, 0x04}) + "ab" + Bytes({0x46, 2, 0}), 20, Cycle("ab", 20)},
        {"3-byte offset", Bytes({8}) + abcd + Bytes({0x0F, 4, 0, 0}), 8, "abcdabcd"},
        {"long copy with a length byte", Bytes({67}) + abcd + Bytes({0xFA, 4, 0, 0}), 67, Cycle("abcd", 67)},
        {"long literal", Bytes({61, 0xF0, 60}) + std::string(61, 'q'), 61, std::string(61, 'q')},
        {"empty block", Bytes({0}), 0, ""},
        {"bytes after the complete output are ignored", Bytes({4}) + abcd + Bytes({0xFF, 0xFF}), 4, "abcd"},
        {"larger output buffer", Bytes({4}) + abcd, 10, "abcd"},

        {"copy of offset 0", Bytes({8}) + abcd + Bytes({0x01, 0}), 8, std::nullopt},
        {"offset before the start", Bytes({8}) + abcd + Bytes({0x01, 5}), 8, std::nullopt},
        {"far offset before the start", Bytes({8}) + abcd + Bytes({0x0F, 0, 0, 1}), 8, std::nullopt},
        {"copy of length 0", Bytes({8}) + abcd + Bytes({0xFE, 1, 0, 0, 0}), 8, std::nullopt},
        {"copy longer than the room", Bytes({6}) + abcd + Bytes({0x0D, 1}), 6, std::nullopt},
        {"offset bytes cut short", Bytes({8}) + abcd + Bytes({0x0E, 4}), 8, std::nullopt},
        {"length bytes cut short", Bytes({90}) + abcd + Bytes({0xFE, 4, 0, 80}), 90, std::nullopt},
        {"literal past the input", Bytes({10, 0x24}) + "abcde", 10, std::nullopt},
        {"literal longer than the header's length", Bytes({3}) + abcd, 3, std::nullopt},
        {"long-literal length cut short", Bytes({100, 0xF4, 5}), 100, std::nullopt},
        {"input ends early", Bytes({8}) + abcd, 8, std::nullopt},
        {"output buffer too small", Bytes({8}) + abcd + Bytes({0x01, 4}), 7, std::nullopt},
        {"header cut short", Bytes({0x80}), 100, std::nullopt},
        {"no header", "", 100, std::nullopt},
        {"header longer than 5 bytes", Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x00}) + abcd, 100, std::nullopt},
        {"fifth header byte of 16", Bytes({0x80, 0x80, 0x80, 0x80, 0x10}) + abcd, 100, std::nullopt},
        {"length beyond any buffer", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}) + abcd, 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly sized buffers, so that the address sanitizer sees any overrun.
        std::vector<char> in(c.block.begin(), c.block.end());
        std::vector<char> out(c.outputSize);
        const int result = pithy_Decompress(in.data(), in.size(), out.data(), out.size());
        // This tests whether a value is present, not whether it is empty: the empty block expects
        // "" and must succeed.
        if (!c.expected) {
            EXPECT_EQ(result, 0);
            continue;
        }
        ASSERT_EQ(result, 1);
        // Compares just the expected length, since the output buffer may be larger, as with 4
        // bytes in a buffer of 10.
        EXPECT_EQ(std::string(out.data(), c.expected->size()), *c.expected);
    }
}

TEST(PithyDecompress, ReadsTheHeader) {
    struct Header {
        std::string bytes;
        std::optional<size_t> length;
    };
    // Each byte gives 7 bits, lowest first, and its top bit says that more follow: 0x80, 0x01 is 0
    // + (1 << 7) = 128. The fifth byte starts at bit 28, so 0x0F fills a 32-bit length and 0x10
    // would overflow it.
    const Header headers[] = {
        {Bytes({0}), 0},
        {Bytes({0x7F}), 127},
        {Bytes({0x80, 0x01}), 128},
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), 0xFFFFFFFFu},
        {Bytes({0x80, 0x80, 0x80, 0x80, 0x10}), std::nullopt},
        {Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), std::nullopt},
        {Bytes({0xFF, 0xFF}), std::nullopt},
        {"", std::nullopt},
    };
    for (const Header& h : headers) {
        SCOPED_TRACE(testing::PrintToString(h.bytes));
        // A start value that no header here encodes, so a success that leaves length unwritten is
        // caught.
        size_t length = 12345;
        std::vector<char> in(h.bytes.begin(), h.bytes.end());
        const bool ok = pithy_ReadUncompressedLength(in.data(), in.size(), length);
        EXPECT_EQ(ok, h.length.has_value());
        if (h.length) {
            EXPECT_EQ(length, *h.length);
        }
    }
}

}  // namespace
