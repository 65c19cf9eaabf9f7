#include "Platform/OVUserPreferenceDelegate.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "Util/StringUtils.h"

OVUserPreferenceDelegate* gUserPreferenceDelegate = nullptr;

namespace {

// The integer a text begins with as the C library's strtoll reads it (white
// space, one optional sign, digits); nothing when there are no digits or the
// number does not fit.
std::optional<std::int64_t> LeadingInt64(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string_view::npos) return std::nullopt;
    if (text[i] == '+') {
        ++i;
        if (i < text.size() && text[i] == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    return value;
}

}  // namespace

OVUserPreferenceDelegate::~OVUserPreferenceDelegate() = default;

bool OVUserPreferenceDelegate::GetBool(const std::string& key) {
    std::string text = GetString(key);
    if (text == "true") return true;
    if (text == "false" || text.empty()) return false;
    LeadingInt number = ReadLeadingInt(text);
    return number.hasDigits && !number.overflowed && number.value > 0;
}

std::int64_t OVUserPreferenceDelegate::GetInt64(const std::string& key) {
    return LeadingInt64(GetString(key)).value_or(0);
}

void OVUserPreferenceDelegate::SetBool(bool value, const std::string& key) {
    SetString(value ? "true" : "false", key);
}

void OVUserPreferenceDelegate::SetInt64(std::int64_t value, const std::string& key) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    SetString(std::string(digits, end), key);
}
