// URL and version functions on arbitrary text. Short inputs are also checked
// against the standard regex engine running the patterns the scanners stand for.
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <regex>
#include <string>

#include "Util/PathUtils.h"
#include "Util/StringUtils.h"

namespace {

// Text of up to 256 bytes has its scheme, host and stripped form compared with regex results,
// while longer text only has to pass through the same functions. Both then go through decoding,
// query parsing, version comparison and the path functions. Pattern sets the locale before it
// assigns the text, because imbue on a std::regex discards a pattern already assigned.
std::regex Pattern(const char* text) {
    std::regex re;
    re.imbue(std::locale::classic());
    re.assign(text);
    return re;
}

void CheckAgainstRegex(const std::string& text) {
    static const std::regex has = Pattern("^\\w+:\\/\\/");
    static const std::regex scheme = Pattern("(\\w+)\\://");
    static const std::regex host = Pattern("(\\w+)\\://([\\w_\\-]+)");
    static const std::regex strip = Pattern("\\w+\\://");
    std::smatch m;
    if (HasUrlScheme(text) != std::regex_search(text, has)) std::abort();
    const std::string s = std::regex_search(text, m, scheme) ? ToLower(m[1].str()) : "";
    if (GetUrlScheme(text) != s) std::abort();
    const std::string h = std::regex_search(text, m, host) ? ToLower(m[2].str()) : "";
    if (GetUrlHost(text) != h) std::abort();
    if (StripUrlScheme(text) != std::regex_replace(text, strip, "")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (size <= 256) {
        CheckAgainstRegex(text);
    } else {
        HasUrlScheme(text);
        GetUrlScheme(text);
        GetUrlHost(text);
        StripUrlScheme(text);
    }
    if (UrlDecode(UrlEncode(text)) != text) std::abort();
    if (UrlDecode(text).size() > size) std::abort();
    ParseUrlQuery(text);

    const size_t half = size / 2;
    const std::string a = text.substr(0, half), b = text.substr(half);
    // Swapped arguments must give the exact negative, not just the other sign.
    if (CompareVersions(a, b) != -CompareVersions(b, a) || CompareVersions(a, a) != 0) std::abort();

    GetFileNameWithoutExtension(text);
    GetFileExtension(text);
    GetDirectoryPath(text);
    return 0;
}
