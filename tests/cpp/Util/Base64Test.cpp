/*
 * Checks Base64 coding through three interfaces, string, byte vector and the C functions that
 * return an allocated block, and expects the same result from all of them. Encoding is strict
 * about padding, while decoding accepts nearly any text of two or more characters. Tables of cases
 * run through every interface, with CDecode wrapping the C decoder. The last test ties
 * hashRepresentation to reference digests read from a data file, using the decoder to compare raw
 * bytes.
 */
#include "Util/Base64.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CapturedLog.h"
#include "support/TestSupport.h"

namespace {

// unbase64 over a copy of exactly the text's length, without terminator, so
// that a read or write outside either block shows under the sanitizer.
std::string CDecode(const std::string& text, bool* gotBlock = nullptr) {
    std::vector<char> exact(text.begin(), text.end());
    int outLength = -1;
    unsigned char* out = unbase64(exact.data(), static_cast<int>(exact.size()), &outLength);
    if (gotBlock != nullptr) {
        *gotBlock = out != nullptr;
    }
    // On a null result the length is taken as 0, so outLength counts only when a block came back.
    std::string result(reinterpret_cast<char*>(out), out != nullptr ? static_cast<std::size_t>(outLength) : 0);
    // The caller owns the block and releases it with free, so the decoder has to allocate with
    // malloc or its kin. Freeing null does nothing.
    std::free(out);
    return result;
}

struct EncodeCase {
    std::string bytes;
    std::string text;
};

// Worked case: "ab" is 16 bits, split into 011000, 010110 and 0010 filled up with two zeros, that
// is 24, 22 and 8, or "YWI", plus one "=" to complete four characters.
TEST(Base64Test, EncodesWithPadding) {
    const std::vector<EncodeCase> cases = {
        {"", ""},           {"a", "YQ=="},      {"ab", "YWI="},
        {"abc", "YWJj"},    {"abcd", "YWJjZA=="}, {std::string("\0\0\0", 3), "AAAA"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64EncodeString(c.bytes), c.text) << c.text;
        EXPECT_EQ(Base64EncodeBytes(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())), c.text);

        int outLength = -1;
        char* text = base64(c.bytes.data(), static_cast<int>(c.bytes.size()), &outLength);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(outLength, static_cast<int>(c.text.size()));
        // The reported length leaves out the terminator, which must still be there.
        EXPECT_EQ(text[outLength], '\0');
        EXPECT_EQ(std::string(text), c.text);
        std::free(text);
    }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    // The cuts give 256, 255, 254 and 253 bytes, which leave 1, 0, 2 and 1 over when divided by
    // three, so every padding form occurs.
    for (std::size_t cut = 0; cut < 4; ++cut) {
        const std::string bytes = all.substr(cut);
        EXPECT_EQ(Base64DecodeString(Base64EncodeString(bytes)), bytes);
        EXPECT_EQ(CDecode(Base64EncodeString(bytes)), bytes);
    }
}

struct DecodeCase {
    std::string text;
    std::string bytes;
};

// The size is the text length less its pads, times six, divided by eight and rounded down. "YWJjZ"
// has 30 bits and gives 3 bytes; "QUJD==" loses two pads and also gives 3; "A==" has 6 bits and
// gives none.
TEST(Base64Test, DecodesLeniently) {
    const std::vector<DecodeCase> cases = {
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YWJjZA==", "abcd"},
        // Outside the alphabet counts as "A": "=" inside, white space, URL-safe.
        {"!!!!", std::string(3, '\0')},
        {"=-_ ", std::string(3, '\0')},
        {"YQ==YQ==", std::string("a\0\0a", 4)},
        // One "=" as the last but one character marks one pad.
        {"QQ=A", std::string("A\0", 2)},
        // Lengths that are not a multiple of four: decoded as far as whole
        // bytes go, nothing beyond.
        {"QUJD==", "ABC"},
        {"A==", ""},
        {"=A", ""},
        {"==", ""},
        {"YWJjZA", "abcd"},
        {"YWJjZA=", "abcd"},
        {"YWJjZ", "abc"},
        {"YQ", "a"},
        {"YWI", "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64DecodeString(c.text), c.bytes) << c.text;
        const std::vector<std::uint8_t> bytes = Base64DecodeBytes(c.text);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text;
        bool gotBlock = false;
        EXPECT_EQ(CDecode(c.text, &gotBlock), c.bytes) << c.text;
        // An empty result such as that of "==" still comes with a block; null is kept for text
        // that is too short.
        EXPECT_TRUE(gotBlock) << c.text;
    }
}

TEST(Base64Test, TooShortTextGivesNothingAndSaysSo) {
    for (const std::string text : {"", "Q"}) {
        ostrel::test::CapturedLog log;
        EXPECT_EQ(Base64DecodeString(text), "");
        EXPECT_TRUE(Base64DecodeBytes(text).empty());
        // Starts as true, so that the false below must come from the call.
        bool gotBlock = true;
        EXPECT_EQ(CDecode(text, &gotBlock), "");
        EXPECT_FALSE(gotBlock);
        const std::string line = "ERROR: You passed an invalid base64 string (too short). You get NULL back.";
        // One line from each of the three decoders.
        EXPECT_EQ(log.lines(), std::vector<std::string>(3, line));
    }
}

TEST(Base64Test, DecodeExactOnlyForTheExpectedSize) {
    const std::string key(32, '\x5A');
    std::uint8_t out[32];
    // A filler that differs from the key's bytes reveals any write to the buffer by a refused
    // call, with 31 bytes as well as with 33.
    std::memset(out, 0xEE, sizeof out);

    EXPECT_FALSE(Base64DecodeExact(Base64EncodeString(key.substr(0, 31)), out, 32));
    EXPECT_FALSE(Base64DecodeExact(Base64EncodeString(key + "x"), out, 32));
    for (std::uint8_t byte : out) {
        ASSERT_EQ(byte, 0xEE);
    }

    EXPECT_TRUE(Base64DecodeExact(Base64EncodeString(key), out, 32));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 32), key);

    ostrel::test::CapturedLog quiet;
    // "Q" decodes to nothing, which is the expected size of 0, so the call succeeds and a null
    // target is allowed.
    EXPECT_TRUE(Base64DecodeExact("Q", nullptr, 0));
    EXPECT_FALSE(Base64DecodeExact("Q", out, 1));
}

std::string FromHex(const std::string& hex) {
    // Fields in the vector file are separated by white space, so an empty one can't be written as
    // such and "-" takes its place.
    if (hex == "-") {
        return "";
    }
    std::string out;
    // Takes two digits at a time, so "5A" gives the byte 90; a single digit left at the end is
    // dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        unsigned value = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        out += static_cast<char>(value);
    }
    return out;
}

TEST(Base64Test, HashRepresentationIsBlake2b512OfTheText) {
    std::ifstream vectors(ostrel::test::TestDataPath("signatures/vectors.txt"));
    ASSERT_TRUE(vectors) << "reference vectors missing";
    std::string line;
    int checked = 0;
    while (std::getline(vectors, line)) {
        std::istringstream fields(line);
        std::string scheme, secret, publicKey, message, digest;
        fields >> scheme >> secret >> publicKey >> message >> digest;
        if (scheme != "blake2b-512") {
            continue;
        }
        const std::string hash = hashRepresentation(FromHex(message));
        // 64 digest bytes are 21 groups of three and one byte over, so 22 groups of four
        // characters, the last ending in "==".
        EXPECT_EQ(hash.size(), 88u);
        EXPECT_EQ(hash.substr(86), "==");
        EXPECT_EQ(Base64DecodeString(hash), FromHex(digest)) << "message of " << message.size() / 2 << " bytes";
        ++checked;
    }
    // Without a minimum, a file with no matching lines would pass unchecked.
    EXPECT_GE(checked, 6);
}

}  // namespace
