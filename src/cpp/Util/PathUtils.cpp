/*
 * Takes paths, URLs and versions apart by searching strings for separators, keeping nothing
 * between calls. The functions for this system's file paths build on SplitFilePath, which returns
 * views instead of copies. Scheme, host and scheme removal share FindScheme, and the latter two
 * move it from match to match. Query parsing cuts the text first and only then decodes each piece.
 */
#include "Util/PathUtils.h"

#include <vector>

#include "Util/StringUtils.h"

namespace {

constexpr char kSeparators[] = "/\\";
constexpr char kSchemeMark[] = "://";

// Spelled out as ranges, so the answer depends neither on the locale nor on whether char is
// signed.
bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The URL scanners below match what the patterns "\w+://" and
// "\w+://[\w-]+" would, leftmost first, but in one linear pass: the regex
// engine recurses per character and runs out of stack (or time) on long
// runs of word characters, such as a data link in a document.

struct SchemeMatch {
    size_t schemeStart = std::string::npos;  // npos: no match
    size_t markAt = 0;                       // where "://" begins
};

// The first "://" at or after from that directly follows a word character.
SchemeMatch FindScheme(const std::string& text, size_t from, size_t runFloor) {
    for (size_t at = text.find(kSchemeMark, from); at != std::string::npos; at = text.find(kSchemeMark, at + 1)) {
        if (at > runFloor && IsWordChar(text[at - 1])) {
            size_t start = at - 1;
            while (start > runFloor && IsWordChar(text[start - 1])) {
                --start;
            }
            return {start, at};
        }
    }
    return {};
}

size_t HostLength(const std::string& text, size_t from) {
    size_t end = from;
    while (end < text.size() && (IsWordChar(text[end]) || text[end] == '-')) {
        ++end;
    }
    return end - from;
}

}  // namespace

// --- paths ------------------------------------------------------------------------

std::string JoinPath(const std::string& a, const std::string& b) {
    std::string joined;
    joined.reserve(a.size() + 1 + b.size());
    return joined.append(a).append(1, '/').append(b);
}

std::string NormalizePathSeparators(const std::string& path) {
    std::string result(path);
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

std::string GetFileName(const std::string& path) {
    const size_t sep = path.find_last_of(kSeparators);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string GetDirectoryPath(const std::string& path) {
    const size_t sep = path.find_last_of(kSeparators);
    // Without a separator the whole path comes back, not ""; "/a" gives "", where SplitFilePath
    // gives "/".
    return sep == std::string::npos ? path : path.substr(0, sep);
}

std::string GetFileNameWithoutExtension(const std::string& path) {
    const size_t sep = path.find_last_of(kSeparators);
    const size_t dot = path.rfind('.');
    const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
    // A dot before the name would make dot - nameStart wrap around: in "a.b/c" the dot is at 1 and
    // the name starts at 4.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) {
        return path.substr(nameStart);  // the last dot, if any, is in a folder name
    }
    return path.substr(nameStart, dot - nameStart);
}

std::string GetFileExtension(const std::string& path) {
    // The query goes first because it may hold dots: "a.png?v=1.2" gives "png", not "2".
    const std::string stripped = StripQueryString(path);
    const size_t dot = stripped.rfind('.');
    return dot == std::string::npos ? std::string() : stripped.substr(dot + 1);
}

std::string StripQueryString(const std::string& text) {
    return text.substr(0, text.rfind('?'));
}

// --- file paths of this system --------------------------------------------------------

FilePathParts SplitFilePath(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {{}, path};
    }
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

std::string FolderOfFilePath(std::string_view path) {
    const std::string_view folder = SplitFilePath(path).folder;
    return folder.empty() ? std::string(".") : std::string(folder);
}

std::string JoinFilePath(std::string_view folder, std::string_view name) {
    std::string joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined.append(folder);
    // A separator after "" would turn a relative name into an absolute path, and one after "/"
    // would double it.
    if (!folder.empty() && folder != "/") {
        joined.push_back('/');
    }
    return joined.append(name);
}

// --- URLs ---------------------------------------------------------------------------

bool HasUrlScheme(const std::string& text) {
    size_t end = 0;
    while (end < text.size() && IsWordChar(text[end])) {
        ++end;
    }
    // compare clips at the end of the text, so a short rest such as ":/" is merely unequal; end
    // never passes size(), so it cannot throw.
    return end > 0 && text.compare(end, 3, kSchemeMark) == 0;
}

std::string GetUrlScheme(const std::string& text) {
    const SchemeMatch match = FindScheme(text, 0, 0);
    if (match.schemeStart == std::string::npos) {
        return {};
    }
    return ToLower(text.substr(match.schemeStart, match.markAt - match.schemeStart));
}

std::string GetUrlHost(const std::string& text) {
    for (SchemeMatch match = FindScheme(text, 0, 0); match.schemeStart != std::string::npos;
         match = FindScheme(text, match.markAt + 1, 0)) {
        const size_t hostStart = match.markAt + 3;
        if (const size_t length = HostLength(text, hostStart); length > 0) {
            return ToLower(text.substr(hostStart, length));
        }
    }
    return {};
}

std::string StripUrlScheme(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    size_t copied = 0;
    for (SchemeMatch match = FindScheme(text, 0, 0); match.schemeStart != std::string::npos;
         match = FindScheme(text, copied, copied)) {
        result.append(text, copied, match.schemeStart - copied);
        copied = match.markAt + 3;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

std::string GetUrlQuery(const std::string& url) {
    const size_t mark = url.find('?');
    return mark == std::string::npos ? std::string() : url.substr(mark + 1);
}

std::map<std::string, std::string> ParseQueryString(const std::string& query) {
    std::map<std::string, std::string> values;
    for (const std::string& piece : Split(query, "&", false)) {
        // Splitting before decoding keeps escaped separators as data: "a=1%262&b=x=y" gives a the
        // value "1&2" and b the value "x=y". A piece without "=" becomes a key with an empty
        // value.
        const size_t equals = piece.find('=');
        std::string key = UrlDecode(piece.substr(0, equals));
        std::string value = equals == std::string::npos ? std::string() : UrlDecode(piece.substr(equals + 1));
        values.insert_or_assign(std::move(key), std::move(value));
    }
    return values;
}

std::map<std::string, std::string> ParseUrlQuery(const std::string& url) {
    return ParseQueryString(GetUrlQuery(url));
}

std::string UrlEncode(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, because a negative char shifted right would index before kDigits; byte 0xC3 gives
    // "%C3".
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 0x0F]);
        }
    }
    return out;
}

std::string UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t r = 0;
    while (r < text.size()) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it stands. Decoded
        // bytes are not looked at again: "%2541" gives "%41", not "A".
        if (text[r] == '%' && r + 2 < text.size()) {
            const int high = HexDigitValue(text[r + 1]);
            const int low = HexDigitValue(text[r + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                r += 3;
                continue;
            }
        }
        out.push_back(text[r]);
        ++r;
    }
    return out;
}

// --- versions ------------------------------------------------------------------------

int CompareVersions(const std::string& a, const std::string& b) {
    const std::vector<std::string> pa = Split(a, ".", true);
    const std::vector<std::string> pb = Split(b, ".", true);
    for (size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
        const int x = ReadLeadingInt(pa[i]).value;
        const int y = ReadLeadingInt(pb[i]).value;
        // Compared rather than subtracted, since the difference of two ints can overflow. As
        // numbers, "1.10" is above "1.9".
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // Reached when all shared pieces are equal, so "1.2" is lower than "1.2.0" even though the
    // extra piece is zero.
    return pa.size() < pb.size() ? -1 : (pa.size() > pb.size() ? 1 : 0);
}
