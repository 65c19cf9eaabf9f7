/*
 * Decides whether an address may be used by the update services, and takes the host out of one.
 * Both public functions first cut the address into a lowered scheme and an authority with
 * SplitUrl, which refuses malformed text. The gate then judges scheme and authority alone; path,
 * query and fragment matter only for the byte check.
 */
#include "Update/ServiceUrls.h"

#include <string_view>

#include "Util/StringUtils.h"

namespace {

struct Parts {
    std::string scheme;     // lowered
    std::string authority;  // between "://" and the path
};

// Splits "scheme://authority[/...|?...|#...]"; false when it is not of that form
// or holds bytes that no address may carry (controls, blanks, backslashes).
bool SplitUrl(const std::string& url, Parts& parts) {
    // Read as unsigned, so bytes from 0x80 up are not mistaken for negative values and refused as
    // controls.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f || c == '\\') return false;
    }
    const std::string::size_type separator = url.find("://");
    if (separator == std::string::npos || separator == 0) return false;
    parts.scheme = ToLower(url.substr(0, separator));
    const std::string::size_type start = separator + 3;
    const std::string::size_type end = url.find_first_of("/?#", start);
    parts.authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

bool IsLoopbackAuthority(std::string_view authority) {
    constexpr std::string_view kLoopback = "127.0.0.1";
    if (authority.substr(0, kLoopback.size()) != kLoopback) return false;
    std::string_view rest = authority.substr(kLoopback.size());
    if (rest.empty()) return true;
    if (rest.front() != ':' || rest.size() == 1) return false;
    for (char c : rest.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

bool IsAllowedServiceUrl(const std::string& url, bool allowLoopbackHttp) {
    Parts parts;
    if (!SplitUrl(url, parts) || parts.authority.empty()) return false;
    // User names and passwords in an address only serve to disguise its host.
    if (parts.authority.find('@') != std::string::npos) return false;
    // A leading colon means a port without a host.
    if (parts.scheme == "https") return parts.authority.front() != ':';
    return parts.scheme == "http" && allowLoopbackHttp && IsLoopbackAuthority(parts.authority);
}

std::string ServiceUrlHost(const std::string& url) {
    Parts parts;
    if (!SplitUrl(url, parts) || parts.authority.find('@') != std::string::npos) return {};
    // The last colon starts the port unless the text ends in "]": "[::1]" stays whole,
    // "[::1]:8080" is cut to "[::1]".
    const std::string::size_type colon = parts.authority.rfind(':');
    const bool bracketed = !parts.authority.empty() && parts.authority.back() == ']';
    return (colon == std::string::npos || bracketed) ? parts.authority : parts.authority.substr(0, colon);
}
