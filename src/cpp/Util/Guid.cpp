/*
 * Converts between a GUID's bytes and its text form; reading keeps one byte per pair of digits, so
 * the null test and the writer cope with whatever length is held.
 */
#include "Util/Guid.h"

#include <algorithm>
#include <ostream>

#include "Util/StringUtils.h"

namespace {

// A character that is no hex digit counts as 0.
uint8_t HexValue(char c) { return static_cast<uint8_t>(std::max(HexDigitValue(c), 0)); }

}  // namespace

Guid::Guid() : bytes_(kSize, 0) {}

Guid::Guid(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

Guid::Guid(const uint8_t (&bytes)[kSize]) : bytes_(bytes, bytes + kSize) {}

Guid::Guid(const std::string& text) {
    if (text.empty()) {
        bytes_.assign(kSize, 0);
        return;
    }
    bytes_.reserve(kSize);
    bool haveHigh = false;
    uint8_t high = 0;
    for (char c : text) {
        if (c == '-') {
            continue;
        }
        // Digits pair up across dashes: "1-2F" stores the single byte 0x12, and the F, still
        // waiting in high, is dropped at the end.
        if (!haveHigh) {
            high = HexValue(c);
            haveHigh = true;
        } else {
            bytes_.push_back(static_cast<uint8_t>(high * 16 + HexValue(c)));
            haveHigh = false;
        }
    }
}

// Also true for a GUID that holds no bytes, although operator== tells it apart from the 16 zero
// bytes of Guid().
bool Guid::IsNull() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](uint8_t b) { return b == 0; });
}

std::string Guid::ToString() const {
    static const char kDigits[] = "0123456789ABCDEF";
    const size_t count = std::min(bytes_.size(), kSize);
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < count; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[bytes_[i] >> 4]);
        text.push_back(kDigits[bytes_[i] & 0x0F]);
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const Guid& guid) {
    return out << guid.ToString();
}
