// Round trips, element structure and the size bound of the block compressor.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Compression/pithy.h"

namespace {

// --- inputs ---------------------------------------------------------------------

std::string RandomBytes(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

std::string Text(size_t n, uint64_t seed) {
    static const char* const kWords[] = {"the", "of", "and", "a", "to", "in", "was", "he", "that", "it",
                                         "his", "her", "with", "as", "had", "for", "battle", "river",
                                         "kingdom", "summer", "letters", "between", "winter", "harbour"};
    std::mt19937_64 rng(seed);
    std::string s;
    while (s.size() < n) {
        // Skewed towards the first words, as in real prose.
        const size_t i = (rng() % 24) * (rng() % 24) / 24;
        s += kWords[i];
        s += (rng() % 11 == 0) ? ". " : " ";
    }
    s.resize(n);
    return s;
}

std::string JsonLike(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s = "{\"events\":[";
    for (int id = 0; s.size() < n; ++id) {
        s += "{\"id\":\"" + std::to_string(100000 + rng() % 900000) + "\",\"title\":\"Event " + std::to_string(id) +
             "\",\"startDate\":\"" + std::to_string(1800 + rng() % 200) + "-0" + std::to_string(1 + rng() % 9) +
             "-1" + std::to_string(rng() % 10) + "\",\"tags\":[\"t" + std::to_string(rng() % 40) + "\"]},";
    }
    s.resize(n);
    return s;
}

// Short-period runs: overlapping copies of every small distance.
std::string Runs(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s;
    while (s.size() < n) {
        const std::string unit = RandomBytes(1 + rng() % 17, rng());
        const size_t repeats = 1 + rng() % 40;
        for (size_t r = 0; r < repeats; ++r) s += unit;
        s += RandomBytes(rng() % 20, rng());
    }
    s.resize(n);
    return s;
}

// Text with a long stretch repeated far back, so copies with 3 offset bytes occur.
std::string FarRepeats(size_t n, uint64_t seed) {
    std::string s = Text(std::min<size_t>(n, 200000), seed);
    s += RandomBytes(std::min<size_t>(n, 100000), seed + 1);
    while (s.size() < n) s += s.substr(0, 150000);
    s.resize(n);
    return s;
}

// Already compressed data, as in images and archives: a prefix of one deflate
// stream, made once.
std::string Deflated(size_t n, uint64_t) {
    static const std::string stream = [] {
        const std::string text = Text(12u << 20, 11);
        uLongf length = compressBound(static_cast<uLong>(text.size()));
        std::string block(length, '\0');
        compress2(reinterpret_cast<Bytef*>(block.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), 1);
        block.resize(length);
        return block;
    }();
    return stream.substr(0, std::min(n, stream.size()));
}

std::string Compress(const std::string& input, int level) {
    std::string out(pithy_CompressedLengthBound(input.size()), '\0');
    const size_t length = pithy_Compress(input.data(), input.size(), out.data(), out.size(), level);
    out.resize(length);
    return out;
}

// --- an independent reading of the format -----------------------------------------

struct Element {
    bool literal;
    size_t length;
    size_t offset;
};

struct Parsed {
    bool ok = false;
    size_t uncompressed = 0;
    std::vector<Element> elements;
    std::string trailer;  // what follows the last element
};

size_t LittleEndian(const std::string& b, size_t at, size_t count) {
    size_t v = 0;
    for (size_t i = 0; i < count; ++i) v |= size_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
    return v;
}

Parsed Parse(const std::string& b) {
    Parsed p;
    size_t at = 0;
    for (int shift = 0;; shift += 7) {
        if (at >= b.size() || shift > 28) return p;
        const auto byte = static_cast<uint8_t>(b[at++]);
        p.uncompressed |= size_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) break;
    }
    size_t produced = 0;
    while (produced < p.uncompressed) {
        if (at >= b.size()) return p;
        const auto tag = static_cast<uint8_t>(b[at++]);
        Element e{false, 0, 0};
        size_t need = 0;
        if ((tag & 3) == 0) {
            e.literal = true;
            if (tag < 0xF0) {
                e.length = (tag >> 2) + 1;
            } else {
                need = (tag >> 2) - 59;
                if (at + need > b.size()) return p;
                e.length = LittleEndian(b, at, need) + 1;
            }
            need += e.length;
        } else if ((tag & 3) == 1) {
            need = 1;
            if (at + need > b.size()) return p;
            e.length = ((tag >> 2) & 7) + 4;
            e.offset = ((tag >> 5) << 8) + static_cast<uint8_t>(b[at]);
        } else {
            const size_t offsetBytes = tag & 3;
            const size_t lengthBytes = (tag >> 2) < 62 ? 0 : (tag >> 2) - 61;
            need = offsetBytes + lengthBytes;
            if (at + need > b.size()) return p;
            e.offset = LittleEndian(b, at, offsetBytes);
            e.length = lengthBytes == 0   ? (tag >> 2) + 1
                       : lengthBytes == 1 ? 63 + LittleEndian(b, at + offsetBytes, 1)
                                          : LittleEndian(b, at + offsetBytes, 2);
        }
        if (at + need > b.size()) return p;
        at += need;
        produced += e.length;
        p.elements.push_back(e);
    }
    p.ok = produced == p.uncompressed;
    p.trailer = b.substr(at);
    return p;
}

// What every block this encoder writes must look like.
void ExpectWellFormed(const std::string& block, size_t inputLength) {
    const Parsed p = Parse(block);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.uncompressed, inputLength);
    EXPECT_EQ(p.trailer, std::string(4, '\0'));
    for (const Element& e : p.elements) {
        if (e.literal) continue;
        ASSERT_GE(e.length, 4u);
        ASSERT_LE(e.length, 65535u);
        ASSERT_GE(e.offset, 1u);
        ASSERT_LT(e.offset, 0xFFFFEu);
        // A 4-byte copy at a far offset would break the size bound.
        ASSERT_FALSE(e.offset >= 65536 && e.length == 4);
    }
}

// --- round trips ------------------------------------------------------------------

class PithyRoundTrip : public testing::TestWithParam<int> {};

TEST_P(PithyRoundTrip, AllInputsAndSizes) {
    const int level = GetParam();
    using Maker = std::string (*)(size_t, uint64_t);
    const std::pair<const char*, Maker> kinds[] = {{"text", Text},   {"json", JsonLike},     {"random", RandomBytes},
                                                   {"runs", Runs},   {"far", FarRepeats}, {"deflated", Deflated}};
    const size_t sizes[] = {1,   2,    3,    4,     5,     13,    14,    15,    16,     17,      31,
                            61,  62,   63,   64,    100,   255,   257,   1000,  4097,   16385,   65535,
                            65536, 65539, 200000, (1u << 20) + 3, (3u << 20) + 11};
    for (const auto& [name, make] : kinds) {
        for (size_t size : sizes) {
            SCOPED_TRACE(std::string(name) + " of " + std::to_string(size) + " bytes");
            const std::string input = make(size, size * 31 + static_cast<uint64_t>(level));
            const std::string block = Compress(input, level);
            ASSERT_FALSE(block.empty());
            ASSERT_LE(block.size(), pithy_CompressedLengthBound(size));
            ExpectWellFormed(block, size);

            size_t declared = 0;
            ASSERT_TRUE(pithy_ReadUncompressedLength(block.data(), block.size(), declared));
            ASSERT_EQ(declared, size);
            // Exactly sized buffers, so that the address sanitizer sees any overrun.
            std::vector<char> compressed(block.begin(), block.end());
            std::vector<char> output(size);
            ASSERT_EQ(pithy_Decompress(compressed.data(), compressed.size(), output.data(), output.size()), 1);
            ASSERT_TRUE(std::memcmp(output.data(), input.data(), size) == 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, PithyRoundTrip, testing::Range(0, 10));

TEST(PithyCompress, CompressesRedundantInputsWell) {
    const std::string text = Text(1 << 20, 7);
    const size_t fast = Compress(text, 0).size();
    const size_t small = Compress(text, 9).size();
    EXPECT_LT(fast, text.size() / 2);
    EXPECT_LE(small, fast);
    EXPECT_LT(Compress(std::string(1 << 20, 'z'), 5).size(), 200u);
}

TEST(PithyCompress, LevelsOutsideTheRangeAreClamped) {
    const std::string input = JsonLike(50000, 3);
    EXPECT_EQ(Compress(input, -4), Compress(input, 0));
    EXPECT_EQ(Compress(input, 42), Compress(input, 9));
}

// --- element structure -------------------------------------------------------------

TEST(PithyCompress, ShortInputsBecomeOneLiteral) {
    for (size_t n : {1u, 14u}) {
        const std::string input = RandomBytes(n, n);
        std::string expected;
        expected += static_cast<char>(n);              // header
        expected += static_cast<char>((n - 1) << 2);   // literal tag
        expected += input;
        expected += std::string(4, '\0');
        EXPECT_EQ(Compress(input, 5), expected);
    }
}

TEST(PithyCompress, SixtyOneByteLiteralUsesOneLengthByte) {
    const std::string input = RandomBytes(61, 5);
    const std::string block = Compress(input, 5);
    ASSERT_GE(block.size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(block[1]), 0xF0);
    EXPECT_EQ(static_cast<uint8_t>(block[2]), 60);
    EXPECT_EQ(block.size(), 1 + 2 + 61 + 4u);
}

TEST(PithyCompress, ZeroRunIsOneLiteralAndCopiesOfOffsetOne) {
    // 65537 to 65539 zero bytes give the copy lengths 65536 to 65538, which no
    // single element holds.
    for (size_t n : {1000u, 65537u, 65538u, 65539u, 200000u}) {
        SCOPED_TRACE(n);
        const std::string block = Compress(std::string(n, '\0'), 0);
        ExpectWellFormed(block, n);
        const Parsed p = Parse(block);
        ASSERT_GE(p.elements.size(), 2u);
        EXPECT_TRUE(p.elements[0].literal);
        EXPECT_EQ(p.elements[0].length, 1u);
        for (size_t i = 1; i < p.elements.size(); ++i) {
            EXPECT_FALSE(p.elements[i].literal);
            EXPECT_EQ(p.elements[i].offset, 1u);
        }
    }
}

TEST(PithyCompress, RefusesWhatItCannotCompress) {
    const std::string input = Text(1000, 1);
    std::string out(pithy_CompressedLengthBound(input.size()), '\0');
    EXPECT_EQ(pithy_Compress(input.data(), 0, out.data(), out.size(), 5), 0u);
    EXPECT_EQ(pithy_Compress(input.data(), input.size(), out.data(), out.size() - 1, 5), 0u);
    EXPECT_EQ(pithy_Compress(nullptr, input.size(), out.data(), out.size(), 5), 0u);

    EXPECT_EQ(pithy_CompressedLengthBound(0), 32u);
    EXPECT_EQ(pithy_CompressedLengthBound(600), 732u);
    EXPECT_EQ(pithy_CompressedLengthBound(0xDB6DB6BE), 0xDB6DB6BEu + 0xDB6DB6BEu / 6 + 32);
    EXPECT_EQ(pithy_CompressedLengthBound(0xDB6DB6BF), 0u);
}

// --- the size bound on adversarial input ----------------------------------------------

// Input that offers a 4-byte match at a far offset after nearly every single
// byte: 1 literal byte and a 4-byte copy with 3 offset bytes turn 5 input bytes
// into 6, more than the bound allows. It is built from 13108 distinct 4-byte
// groups G. A prefix holds each group twice ("a G b G", matched near, so the
// encoder looks at every position), then periods of "x G" follow, each group
// recurring 65540 bytes after its last use. The groups take distinct slots of
// the level's hash table (where it has room), and every free byte (a, b, x) is
// chosen so that the positions around it keep off those slots and so that no
// match grows past 4 bytes.
std::string FarFourByteMatches(int level, size_t periods) {
    constexpr size_t kGroups = 13108;
    const int tableBits = 12 + level / 2;
    const int shift = 32 - tableBits;
    auto slot = [&](const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return (v * 0x1E35A7BDu) >> shift;
    };
    std::mt19937_64 rng(static_cast<uint64_t>(level) + 99);
    std::vector<bool> taken(size_t{1} << tableBits);
    const bool roomy = taken.size() >= 2 * kGroups;
    std::vector<uint32_t> groups(kGroups);
    for (auto& g : groups) {
        for (int attempt = 0; attempt < 64; ++attempt) {
            g = static_cast<uint32_t>(rng());
            if (!taken[slot(reinterpret_cast<const uint8_t*>(&g))]) break;
        }
        taken[slot(reinterpret_cast<const uint8_t*>(&g))] = true;
    }

    // Lay out the groups; free bytes are filled afterwards, left to right.
    std::vector<uint8_t> out;
    std::vector<size_t> freeBytes;
    std::vector<std::vector<size_t>> starts(kGroups);  // where each group occurs
    std::vector<size_t> groupAt;                        // group starting after a free byte
    auto place = [&](size_t g) {
        freeBytes.push_back(out.size());
        groupAt.push_back(g);
        out.push_back(0);
        starts[g].push_back(out.size());
        const auto* bytes = reinterpret_cast<const uint8_t*>(&groups[g]);
        out.insert(out.end(), bytes, bytes + 4);
    };
    for (size_t g = 0; g < kGroups; ++g) {
        place(g);
        place(g);
    }
    for (size_t period = 0; period < periods; ++period) {
        for (size_t g = 0; g < kGroups; ++g) place(g);
    }
    out.push_back(0);  // a last free byte ends the last group
    freeBytes.push_back(out.size() - 1);
    groupAt.push_back(kGroups);

    std::vector<size_t> lastGroupEnding(out.size(), kGroups);
    for (size_t g = 0; g < kGroups; ++g) {
        for (size_t at : starts[g]) lastGroupEnding[at + 4] = g;
    }
    for (size_t i = 0; i < freeBytes.size(); ++i) {
        const size_t pos = freeBytes[i];
        // Bytes that would let a match run on: those after earlier copies of the
        // group that ends here, and those before earlier copies of the next one.
        std::array<bool, 256> banned{};
        auto inReach = [&](size_t at) { return pos - at < 0xFFFFE; };
        if (const size_t g = lastGroupEnding[pos]; g < kGroups) {
            for (size_t at : starts[g]) {
                if (at + 4 < pos && inReach(at)) banned[out[at + 4]] = true;
            }
        }
        if (const size_t g = groupAt[i]; g < kGroups) {
            for (size_t at : starts[g]) {
                if (at <= pos && inReach(at)) banned[out[at - 1]] = true;
            }
        }
        int first = -1;
        bool found = false;
        for (int attempt = 0; attempt < 24 && !found; ++attempt) {
            const auto x = static_cast<uint8_t>(rng());
            if (banned[x]) continue;
            if (first < 0) first = x;
            out[pos] = x;
            // Small tables cannot keep all groups anyway.
            found = !roomy;
            for (size_t from = pos >= 3 ? pos - 3 : 0; roomy && from <= pos && from + 4 <= out.size(); ++from) {
                found = !taken[slot(&out[from])];
                if (!found) break;
            }
        }
        if (!found) out[pos] = static_cast<uint8_t>(first);
    }
    return {out.begin(), out.end()};
}

TEST(PithyCompress, NeverWritesPastTheBound) {
    constexpr size_t kCanary = 256;
    std::string input;
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        if (level % 2 == 0) input = FarFourByteMatches(level, 40);  // both levels of a pair share a table size
        const size_t bound = pithy_CompressedLengthBound(input.size());
        std::vector<char> out(bound + kCanary, '\x5A');
        const size_t length = pithy_Compress(input.data(), input.size(), out.data(), out.size(), level);
        ASSERT_GT(length, 0u);
        EXPECT_LE(length, bound);
        EXPECT_EQ(std::string(out.begin() + static_cast<long>(bound), out.end()), std::string(kCanary, '\x5A'));
        std::vector<char> back(input.size());
        ASSERT_EQ(pithy_Decompress(out.data(), length, back.data(), back.size()), 1);
        EXPECT_TRUE(std::memcmp(back.data(), input.data(), input.size()) == 0);
    }
}

}  // namespace
