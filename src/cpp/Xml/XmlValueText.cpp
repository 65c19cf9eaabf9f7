#include "Xml/XmlValueText.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "Util/StringUtils.h"

namespace TWLibrary {

namespace {

template <typename T>
std::string IntegerText(T value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // cannot fail: the buffer holds any 64-bit number
    return std::string(buffer, end);
}

// White space as isspace sees it in the classic locale.
bool IsClassicSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct NumberStart {
    const char* first;
    const char* last;
    bool negative;
};

NumberStart SkipSpaceAndSign(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && IsClassicSpace(*first)) {
        ++first;
    }
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    return {first, last, negative};
}

// strtod/strtof semantics, including the hexadecimal form; a value out of
// the type's range fails as it makes std::stod throw.
template <typename F>
F ParseFloating(std::string_view text) {
    NumberStart start = SkipSpaceAndSign(text);
    if (start.first == start.last || *start.first == '+' || *start.first == '-') {
        return 0;
    }
    F value = 0;
    std::from_chars_result result{};
    const char* first = start.first;
    const bool hex = start.last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X') &&
                     first[2] != '+' && first[2] != '-';
    if (hex) {
        result = std::from_chars(first + 2, start.last, value, std::chars_format::hex);
        if (result.ec == std::errc::invalid_argument) {
            return 0;  // "0x" alone reads as 0
        }
    } else {
        result = std::from_chars(first, start.last, value, std::chars_format::general);
    }
    if (result.ec != std::errc{}) {
        return 0;
    }
    return start.negative ? -value : value;
}

bool IsDisallowedControl(unsigned char c) {
    return (c < 0x20) & (c != '\t') & (c != '\n') & (c != '\r');
}

// Word-at-a-time tests: whole documents pass through the scan below.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Nonzero when some byte of the word is below n (exact for n up to 128).
constexpr std::uint64_t AnyByteBelow(std::uint64_t word, std::uint8_t n) {
    return (word - kOnes * n) & ~word & kHighBits;
}

constexpr std::uint64_t AnyByteIs(std::uint64_t word, std::uint8_t value) {
    return AnyByteBelow(word ^ (kOnes * value), 1);
}

void ScanByte(unsigned char c, XmlTextBytes& found) {
    found.disallowedControl |= IsDisallowedControl(c);
    found.nonAscii |= c >= 0x7F;
    found.escaped |= (c == '&') | (c == '<') | (c == '>') | (c == '"');
}

}  // namespace

std::string ValueText(int value) { return IntegerText(value); }
std::string ValueText(unsigned int value) { return IntegerText(value); }
std::string ValueText(long long value) { return IntegerText(value); }
std::string ValueText(unsigned long long value) { return IntegerText(value); }

std::string ValueText(double value) {
    // Large enough for the longest fixed form of a double (309 digits).
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    (void)ec;
    return std::string(buffer, end);
}

std::string ValueText(bool value) { return value ? "1" : "0"; }

// strtol/strtoul semantics: a magnitude that does not fit fails; an unsigned
// type takes a negative value modulo 2^64.
int ParseLeadingInt(std::string_view text) {
    const LeadingInt read = ReadLeadingInt(text);
    return read.overflowed ? 0 : read.value;
}

long long ParseLeadingInt64(std::string_view text) {
    const LeadingInteger<std::int64_t> read = ReadLeadingInt64(text);
    return read.overflowed ? 0 : read.value;
}

unsigned long long ParseLeadingUInt64(std::string_view text) {
    const LeadingDigits read = ReadLeadingDigits(text);
    if (read.overflowed) {
        return 0;
    }
    return read.negative ? 0 - read.magnitude : read.magnitude;
}

unsigned long ParseLeadingUnsigned(std::string_view text) {
    static_assert(sizeof(unsigned long) == sizeof(unsigned long long));
    return ParseLeadingUInt64(text);
}

float ParseLeadingFloat(std::string_view text) { return ParseFloating<float>(text); }
double ParseLeadingDouble(std::string_view text) { return ParseFloating<double>(text); }

XmlTextBytes ScanXmlTextBytes(std::string_view text) {
    XmlTextBytes found;
    std::uint64_t nonAscii = 0;
    std::uint64_t escaped = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        nonAscii |= (word & kHighBits) | AnyByteIs(word, 0x7F);
        escaped |= AnyByteIs(word, '&') | AnyByteIs(word, '<') | AnyByteIs(word, '>') | AnyByteIs(word, '"');
        if (AnyByteBelow(word, 0x20) != 0) {
            // TAB and LF are common; look at the bytes only here.
            for (std::size_t k = i; k < i + 8; ++k) {
                found.disallowedControl |= IsDisallowedControl(static_cast<unsigned char>(text[k]));
            }
        }
    }
    found.nonAscii = nonAscii != 0;
    found.escaped = escaped != 0;
    for (; i < text.size(); ++i) {
        ScanByte(static_cast<unsigned char>(text[i]), found);
    }
    return found;
}

bool NeedsUtf8Repair(const std::string& text) {
    const XmlTextBytes found = ScanXmlTextBytes(text);
    return found.disallowedControl || (found.nonAscii && !IsValidUtf8(text));
}

std::string XmlCharactersOnly(const std::string& text) {
    const XmlTextBytes found = ScanXmlTextBytes(text);
    if (!found.disallowedControl && !found.nonAscii) {
        return text;
    }

    // Controls are single bytes that never occur inside a UTF-8 sequence, so
    // they can go byte by byte before the sequences are looked at.
    std::string kept;
    kept.reserve(text.size());
    for (unsigned char c : text) {
        if (!IsDisallowedControl(c)) {
            kept.push_back(static_cast<char>(c));
        }
    }
    if (!IsValidUtf8(kept)) {
        kept = SanitizeUtf8(kept);
    }

    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no characters in XML.
    std::string result;
    result.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] == '\xEF' && i + 2 < kept.size() && kept[i + 1] == '\xBF' &&
            (kept[i + 2] == '\xBE' || kept[i + 2] == '\xBF')) {
            i += 2;
            continue;
        }
        result.push_back(kept[i]);
    }
    return result;
}

}  // namespace TWLibrary
