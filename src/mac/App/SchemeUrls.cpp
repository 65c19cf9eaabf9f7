/*
 * Cuts an address into scheme, host and path by plain text search, and derives content types,
 * member names and tidy file paths from such pieces. WebAppMemberName relies on the pieces
 * ParseSchemeUrl has split and decoded. An address without a colon gives a SchemeUrl with every
 * field empty.
 */
#include "App/SchemeUrls.h"

#include <filesystem>

#include "Foundation/FileManagerExtensions.h"
#include "Foundation/PathComponents.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"

SchemeUrl ParseSchemeUrl(const std::string& url) {
    SchemeUrl parsed;
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return parsed;
    parsed.scheme = ToLower(url.substr(0, colon));
    std::string rest = url.substr(colon + 1);
    // Query and fragment go before decoding, so an escaped "%3F" stays part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.rfind("//", 0) == 0) {
        const std::size_t slash = rest.find('/', 2);
        // For "//host/a/b" the slash is found at 6, which gives host "host" and leaves "/a/b";
        // "//host" leaves an empty path.
        parsed.host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    parsed.path = UrlDecode(rest);
    // Pieces are split before they are decoded: an escaped "/" stays inside its piece.
    for (const std::string& piece : Split(rest, "/", true)) parsed.pathComponents.push_back(UrlDecode(piece));
    return parsed;
}

std::string MimeTypeForPath(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},     {"png", "image/png"},   {"gif", "image/gif"},
        {"tiff", "image/tiff"}, {"bmp", "image/bmp"},      {"svg", "image/svg+xml"}, {"html", "text/html"},
        {"css", "text/css"},   {"js", "text/javascript"}, {"ttf", "font/ttf"},    {"pdf", "application/pdf"},
        {"json", "application/json"},
    };
    const std::string extension = ToLower(PathExtension(path));
    for (const auto& [known, type] : kTypes) {
        if (extension == known) return type;
    }
    return "application/octet-stream";
}

std::string WebAppMemberName(const SchemeUrl& url) { return Join(url.pathComponents, "_"); }

std::string StandardizedPath(const std::string& path) {
    std::string expanded = path;
    // Only "~" alone or "~/..." is expanded; "~name/x" stays as it is, as does every path when no
    // home folder is known.
    if (!expanded.empty() && expanded.front() == '~' && (expanded.size() == 1 || expanded[1] == '/')) {
        if (const std::optional<std::string> home = HomeFolderPath()) expanded = *home + expanded.substr(1);
    }
    // Works on the text alone, so symbolic links are not followed and the path need not exist.
    // Trailing slashes go afterwards, but "/" itself is kept.
    std::string normal = std::filesystem::path(expanded).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}
