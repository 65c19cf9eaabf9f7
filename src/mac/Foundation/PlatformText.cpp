/*
 * Converts between core strings and optional platform text. The C string form of ToNSString checks
 * for null and hands over to the other form, which cuts at the first NUL and uses Utf8ToWide
 * purely as a validity test.
 */
#include "Foundation/PlatformText.h"

#include <cstring>

#include "Util/StringUtils.h"

PlatformString ToNSString(const std::string& text) {
    std::string cut(text.c_str());
    if (!Utf8ToWide(cut).has_value()) return std::nullopt;
    return cut;
}

PlatformString ToNSString(const char* text) {
    if (text == nullptr) return std::nullopt;
    return ToNSString(std::string(text, std::strlen(text)));
}

std::string ToStdString(const PlatformString& text) { return text.value_or(std::string()); }

std::vector<std::string> ToStringVector(const std::vector<PlatformString>& strings) {
    std::vector<std::string> result;
    result.reserve(strings.size());
    // Missing text becomes "" instead of being dropped, so indexes still match the input.
    for (const PlatformString& s : strings) result.push_back(ToStdString(s));
    return result;
}
