#include "Util/Base64.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <sodium.h>

#include "Util/Log.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, "=" included, maps to 0.
constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
    // The braces zero the whole table, which is what gives bytes outside the alphabet their value
    // 0.
    std::array<std::uint8_t, 256> table{};
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = MakeDecodeTable();

// Rounds up to whole groups of three bytes, four characters each: 3 bytes give 4 characters, 4
// bytes give 8, none gives 0. No room for a NUL is included.
std::size_t EncodedLength(std::size_t size) { return (size + 2) / 3 * 4; }

void EncodeInto(const std::uint8_t* in, std::size_t size, char* out) {
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit indexes. "Man" is
        // 0x4D616E, giving 19, 22, 5 and 46, so "TWFu".
        const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One byte left over fills one index and two bits of the next: "M" (77) gives 19 and 16, so
    // "TQ==".
    if (size - i == 1) {
        const unsigned a = in[i];
        *out++ = kAlphabet[a >> 2];
        *out++ = kAlphabet[(a & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (size - i == 2) {
        // Two bytes left over need three characters; the last carries four bits, moved up by two.
        // "Ma" becomes "TWE=".
        const unsigned a = in[i];
        const unsigned b = in[i + 1];
        *out++ = kAlphabet[a >> 2];
        *out++ = kAlphabet[((a & 3) << 4) | (b >> 4)];
        *out++ = kAlphabet[(b & 15) << 2];
        *out++ = '=';
    }
}

// The characters that carry data: pad characters among the last two are
// dropped (both when both are "=", one when either is). Everything else,
// "=" elsewhere included, decodes through the table.
std::size_t DataLength(const char* text, std::size_t length) {
    // Keeps the look at length - 2 below from reading before the text.
    if (length < 2) {
        return length;
    }
    const bool last = text[length - 1] == '=';
    const bool beforeLast = text[length - 2] == '=';
    return length - (last && beforeLast ? 2 : (last || beforeLast ? 1 : 0));
}

// Bytes carried by dataLength characters: three per group of four, then one
// for two characters left over and two for three; a lone character carries
// no whole byte.
std::size_t DecodedLength(std::size_t dataLength) {
    // Seven characters give 7 / 4 * 3 = 3 bytes plus 2 for the three left over, 5 in all.
    const std::size_t rest = dataLength % 4;
    return dataLength / 4 * 3 + (rest >= 2 ? rest - 1 : 0);
}

void DecodeInto(const char* text, std::size_t dataLength, std::uint8_t* out) {
    // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
    // index.
    const auto value = [text](std::size_t at) { return unsigned{kDecode[static_cast<unsigned char>(text[at])]}; };
    std::size_t i = 0;
    for (; i + 4 <= dataLength; i += 4) {
        const unsigned v = (value(i) << 18) | (value(i + 1) << 12) | (value(i + 2) << 6) | value(i + 3);
        *out++ = static_cast<std::uint8_t>(v >> 16);
        *out++ = static_cast<std::uint8_t>(v >> 8);
        *out++ = static_cast<std::uint8_t>(v);
    }
    const std::size_t rest = dataLength - i;
    if (rest >= 2) {
        // Missing characters count as zero bits, and the bits beyond the last whole byte are
        // dropped. "TQ" gives 19 << 18 | 16 << 12, whose top byte is 77, "M" again.
        const unsigned v = (value(i) << 18) | (value(i + 1) << 12) | (rest == 3 ? value(i + 2) << 6 : 0);
        *out++ = static_cast<std::uint8_t>(v >> 16);
        if (rest == 3) {
            *out++ = static_cast<std::uint8_t>(v >> 8);
        }
    }
}

void ReportTooShort() { CoreLog("ERROR: You passed an invalid base64 string (too short). You get NULL back."); }

void ReportNoMemory(const std::string& function) {
    CoreLog("ERROR: " + function + " could not allocate enough memory.");
    CoreLog("I must stop because I could not get enough");
}

}  // namespace

// A null pointer or negative length is treated as no bytes and yields an allocated empty string,
// not null.
char* base64(const void* bytes, int length, int* outLength) {
    const std::size_t size = (bytes == nullptr || length < 0) ? 0 : static_cast<std::size_t>(length);
    const std::size_t encoded = EncodedLength(size);
    // With a 32-bit int the largest input is 1610612733 bytes, which needs 2147483644 characters;
    // one byte more needs 2147483648.
    if (encoded > static_cast<std::size_t>(INT_MAX)) {
        // Not representable as an int length.
        *outLength = 0;
        ReportNoMemory("base64");
        return nullptr;
    }
    *outLength = static_cast<int>(encoded);
    char* out = static_cast<char*>(std::malloc(encoded + 1));
    if (out == nullptr) {
        ReportNoMemory("base64");
        return nullptr;
    }
    EncodeInto(static_cast<const std::uint8_t*>(bytes), size, out);
    out[encoded] = '\0';
    return out;
}

unsigned char* unbase64(const char* text, int length, int* outLength) {
    *outLength = 0;
    if (text == nullptr || length <= 1) {
        ReportTooShort();
        return nullptr;
    }
    // A text of pads alone, "==", has no data characters: the result is then a non-null block with
    // length 0, which the caller must still free.
    const std::size_t dataLength = DataLength(text, static_cast<std::size_t>(length));
    const std::size_t decoded = DecodedLength(dataLength);
    // One byte more, so that an empty result is still a block of its own.
    auto* out = static_cast<unsigned char*>(std::malloc(decoded + 1));
    if (out == nullptr) {
        ReportNoMemory("unbase64");
        return nullptr;
    }
    DecodeInto(text, dataLength, out);
    *outLength = static_cast<int>(decoded);
    return out;
}

// The wrappers encode and decode straight into their results; they give what
// base64 and unbase64 give, without the extra block and copy.

std::string Base64EncodeBytes(const void* bytes, std::size_t size) {
    if (bytes == nullptr) {
        size = 0;
    }
    std::string out;
    // A failed resize is reported as in base64 and not passed on as an exception, so callers see
    // an empty string.
    try {
        out.resize(EncodedLength(size));
    } catch (const std::exception&) {
        ReportNoMemory("base64");
        return {};
    }
    EncodeInto(static_cast<const std::uint8_t*>(bytes), size, out.data());
    return out;
}

std::string Base64EncodeString(const std::string& bytes) { return Base64EncodeBytes(bytes.data(), bytes.size()); }

std::string Base64EncodeBytes(const std::vector<std::uint8_t>& bytes) {
    return Base64EncodeBytes(bytes.data(), bytes.size());
}

namespace {

// One body for string and vector, which both offer resize and data. An empty result can mean a
// text that is too short, a text without data such as "==", or lack of memory; the printed line is
// the only difference.
template <typename Result>
Result DecodeTo(const std::string& text) {
    Result out;
    if (text.size() <= 1) {
        ReportTooShort();
        return out;
    }
    const std::size_t dataLength = DataLength(text.data(), text.size());
    try {
        out.resize(DecodedLength(dataLength));
    } catch (const std::exception&) {
        ReportNoMemory("unbase64");
        return {};
    }
    DecodeInto(text.data(), dataLength, reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

}  // namespace

std::string Base64DecodeString(const std::string& text) { return DecodeTo<std::string>(text); }

std::vector<std::uint8_t> Base64DecodeBytes(const std::string& text) {
    return DecodeTo<std::vector<std::uint8_t>>(text);
}

// The size is compared before anything is copied, and a failed decode counts as 0 bytes. So an
// expected size of 0 also succeeds for an empty text.
bool Base64DecodeExact(const std::string& text, std::uint8_t* out, std::size_t expected) {
    const std::vector<std::uint8_t> decoded = Base64DecodeBytes(text);
    if (decoded.size() != expected) {
        return false;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (expected > 0) {
        std::memcpy(out, decoded.data(), expected);
    }
    return true;
}

std::string hashRepresentation(const std::string& text) {
    // Picks the fastest BLAKE2b for this processor; the digest is the same
    // either way.
    static const int initialised = sodium_init();
    (void)initialised;
    unsigned char digest[64];
    // The null key of length 0 makes the digest unkeyed. Its 64 bytes are 21 groups of three and
    // one byte over, so the text ends in "==".
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       nullptr, 0);
    return Base64EncodeBytes(digest, sizeof digest);
}
