#pragma once
// Reading the addresses of the document window's URL schemes the way the
// platform's URL class reads them: a lower-case scheme, the host as written,
// the percent-decoded path and its pieces, and the content type that the
// path's extension stands for.
#include <string>
#include <vector>

struct SchemeUrl {
    std::string scheme;  // lower case
    std::string host;
    std::string path;                         // decoded; "" when there is none
    // The pieces of the path, empty ones dropped, each decoded after the split.
    std::vector<std::string> pathComponents;
};

SchemeUrl ParseSchemeUrl(const std::string& url);

// The content type for the path's extension (compared without regard to
// case); "application/octet-stream" for any other.
std::string MimeTypeForPath(const std::string& path);

// The member of the web application an "ostrelApp" address names: its path
// pieces joined with "_" ("/static/js/main.js" is "static_js_main.js").
std::string WebAppMemberName(const SchemeUrl& url);

// The path with a leading "~" made the home folder and "." and ".." pieces
// resolved ("/a/b/../c" is "/a/c").
std::string StandardizedPath(const std::string& path);
