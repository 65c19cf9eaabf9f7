/*
 * Turns bytes of unknown encoding into UTF-8 text. A byte order mark decides first and is dropped;
 * unmarked bytes pass unchanged if they are well-formed UTF-8 and are otherwise read as
 * Windows-1252. Only marked UTF-16 or UTF-32 with an incomplete last unit gives nullopt.
 */
#include "Foundation/DetectedTextEncoding.h"

#include <cstdint>

#include "Util/StringUtils.h"  // AppendUtf8

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Builds the value from its most significant byte down, which little-endian stores last: 3D D8 is
// read as D8, then 3D, giving 0xD83D. The caller makes sure that width bytes exist from at.
std::uint32_t Unit(std::string_view bytes, std::size_t at, std::size_t width, bool bigEndian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : width - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

std::optional<std::string> FromUtf16(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const std::uint32_t unit = Unit(bytes, at, 2, bigEndian);
        // The size check makes sure a whole second unit follows before it is read.
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes.size()) {
            const std::uint32_t low = Unit(bytes, at + 2, 2, bigEndian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        // An unpaired surrogate becomes U+FFFD. When a high one lacks its partner, only that unit
        // is replaced and the next is read on its own.
        AppendUtf8(text, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : static_cast<char32_t>(unit));
    }
    return text;
}

std::optional<std::string> FromUtf32(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        const std::uint32_t unit = Unit(bytes, at, 4, bigEndian);
        const bool valid = unit <= 0x10FFFF && (unit < 0xD800 || unit > 0xDFFF);
        AppendUtf8(text, valid ? static_cast<char32_t>(unit) : kReplacement);
    }
    return text;
}

// Windows-1252: Latin-1 except for 0x80 to 0x9F.
std::string FromWindows1252(std::string_view bytes) {
    // Indexed by byte minus 0x80, so 0x93 takes entry 19, U+201C. The five bytes without a
    // character keep their own value, so no input fails.
    static const char32_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        AppendUtf8(text, byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : static_cast<char32_t>(byte));
    }
    return text;
}

// Well-formed UTF-8: no overlong forms, surrogates or code points beyond U+10FFFF.
bool IsWellFormedUtf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        char32_t point = 0;
        // C0 and C1 could only begin overlong forms, so they end in the final branch with stray
        // continuation bytes and leads above F4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is malformed, and the loop below must not
        // read past it.
        if (at + length > bytes.size()) return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Smallest code point for each length: E0 80 80 decodes to 0, below 0x800, and is refused
        // as overlong. F4 90 80 80 gives 0x110000 and fails the upper limit.
        static const char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<std::string> TextWithDetectedEncoding(std::string_view bytes) {
    using namespace std::string_view_literals;
    // What follows the mark is examined afresh, so text that is marked as UTF-8 but malformed
    // still falls back to Windows-1252. Each pass drops three bytes, so the recursion ends.
    if (StartsWith(bytes, "\xEF\xBB\xBF"sv)) return TextWithDetectedEncoding(bytes.substr(3));
    // Must come before the UTF-16 test, because FF FE 00 00 also starts with FF FE. The sv suffix
    // keeps the NULs in the prefix; a plain literal would be cut at the first one.
    if (StartsWith(bytes, "\xFF\xFE\0\0"sv)) return FromUtf32(bytes.substr(4), false);
    if (StartsWith(bytes, "\0\0\xFE\xFF"sv)) return FromUtf32(bytes.substr(4), true);
    if (StartsWith(bytes, "\xFF\xFE"sv)) return FromUtf16(bytes.substr(2), false);
    if (StartsWith(bytes, "\xFE\xFF"sv)) return FromUtf16(bytes.substr(2), true);
    if (IsWellFormedUtf8(bytes)) return std::string(bytes);
    return FromWindows1252(bytes);
}
