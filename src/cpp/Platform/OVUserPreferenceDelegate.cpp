/*
 * Layers booleans and 64-bit integers over the text store: the typed getters parse what GetString
 * answers, and the setters format text for SetString.
 */
#include "Platform/OVUserPreferenceDelegate.h"

#include <charconv>

#include "Util/StringUtils.h"

OVUserPreferenceDelegate* gUserPreferenceDelegate = nullptr;

OVUserPreferenceDelegate::~OVUserPreferenceDelegate() = default;

bool OVUserPreferenceDelegate::GetBool(const std::string& key) {
    std::string text = GetString(key);
    if (text == "true") return true;
    if (text == "false" || text.empty()) return false;
    LeadingInt number = ReadLeadingInt(text);
    // "12abc" reads as 12 and gives true; "-3", "abc" and a number too large for the type give
    // false.
    return number.hasDigits && !number.overflowed && number.value > 0;
}

std::int64_t OVUserPreferenceDelegate::GetInt64(const std::string& key) {
    const LeadingInteger<std::int64_t> number = ReadLeadingInt64(GetString(key));
    return number.overflowed ? 0 : number.value;
}

void OVUserPreferenceDelegate::SetBool(bool value, const std::string& key) {
    SetString(value ? "true" : "false", key);
}

void OVUserPreferenceDelegate::SetInt64(std::int64_t value, const std::string& key) {
    char digits[24];
    // The longest value, -9223372036854775808, takes 20 characters, so 24 suffice and error needs
    // no check.
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    SetString(std::string(digits, end), key);
}
