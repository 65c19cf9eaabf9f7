/*
 * Checks and rewrites short texts, mostly for XML and CSV output. The replacing functions work on
 * copies and leave their argument alone. For XML output, validXMLString removes characters the
 * format forbids and stringByEncodingXMLCharacters escapes the markup; the combined function does
 * both in that order.
 */
#include "Foundation/StringExtensions.h"

#include <algorithm>

#include "Util/StringUtils.h"

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    ReplaceAll(text, from, to);
    return text;
}

// Surrogates (0xD800 to 0xDFFF) fail this test, so pairs must be handled before it is asked.
bool IsXmlChar(wchar_t unit) {
    return unit == 0x09 || unit == 0x0A || unit == 0x0D || (unit >= 0x20 && unit <= 0xD7FF) ||
           (unit >= 0xE000 && unit <= 0xFFFD);
}

}  // namespace

// Signs and spaces fail. The length is not limited, so a text that passes may still be too large
// for an integer type.
bool isValidInteger(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string stringByEncodingXMLCharacters(const std::string& text, bool includeQuotes) {
    // "&" must go first, because the later replacements add ampersands of their own: "<" would
    // otherwise end as "&amp;lt;".
    std::string result = Replaced(text, "&", "&amp;");
    if (includeQuotes) ReplaceAll(result, "\"", "&quot;");
    ReplaceAll(result, "<", "&lt;");
    ReplaceAll(result, ">", "&gt;");
    return result;
}

std::string stringByDecodingXMLCharacters(const std::string& text) {
    std::string result = Replaced(text, "&amp;", "&");
    ReplaceAll(result, "&quot;", "\"");
    ReplaceAll(result, "&lt;", "<");
    ReplaceAll(result, "&gt;", ">");
    ReplaceAll(result, "&#10", "\n");
    return result;
}

std::string unescapeXMLString(const std::string& text) { return stringByDecodingXMLCharacters(text); }

// Escapes the content only; the enclosing quotes are left to the caller.
std::string validCSVString(const std::string& text) { return Replaced(Replaced(text, "\"", "\"\""), "\t", "\\t"); }

std::string validXMLString(const std::string& text) {
    std::optional<std::wstring> units = Utf8ToWide(text);
    if (!units) return {};
    std::wstring kept;
    kept.reserve(units->size());
    for (size_t i = 0; i < units->size(); ++i) {
        wchar_t unit = (*units)[i];
        // The first half of a surrogate pair takes the next unit with it, and ++i keeps that unit
        // from being tested alone and dropped. A first half at the very end has no partner and is
        // left out.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units->size()) {
            kept.push_back(unit);  // a character above U+FFFF: allowed
            kept.push_back((*units)[++i]);
        } else if (IsXmlChar(unit)) {
            kept.push_back(unit);
        }
    }
    return WideToUtf8(kept).value_or(std::string());
}

std::string validXMLStringWithEscapesIncludeQuotes(const std::string& text, bool includeQuotes) {
    return stringByEncodingXMLCharacters(validXMLString(text), includeQuotes);
}

bool isEmptyString(const PlatformString& text) { return !text || text->empty(); }

std::string stringByRemovingMultipleSpaces(const std::string& text) {
    // Repeats because one pass over a longer run can leave another double space, as when four
    // spaces become two. A single space at either end stays.
    std::string result = text;
    while (result.find("  ") != std::string::npos) ReplaceAll(result, "  ", " ");
    return result;
}

// Objects that are not in the array are skipped, and repeated ones add nothing: {"a", "b", "a"}
// searched for {"a", "c", "a"} gives {0}.
std::set<size_t> indexesForObjects(const std::vector<std::string>& array, const std::vector<std::string>& objects) {
    std::set<size_t> indexes;
    for (const std::string& object : objects) {
        auto found = std::find(array.begin(), array.end(), object);
        if (found != array.end()) indexes.insert(static_cast<size_t>(found - array.begin()));
    }
    return indexes;
}
