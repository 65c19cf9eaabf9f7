#include "Services/CurlTransfers.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

constexpr long kMaxRedirects = 16;
// Connecting takes no longer than this, whatever the deadline.
constexpr long kConnectTimeoutSeconds = 60;

}  // namespace

void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void ApplyCommonCurlOptions(CURL* easy, const CurlTransferRules& rules) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, rules.httpRedirects ? "http,https" : "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Unset, libcurl asks for no encoding and hands the bytes over as they came.
    if (rules.compressedReplies) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    if (rules.deadline.count() > 0) {
        const auto longest = static_cast<long long>(std::numeric_limits<long>::max());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::min<long long>(rules.deadline.count(), longest)));
    }
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, rules.lowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(rules.lowSpeedWindow.count()));
    if (rules.maxAnnouncedBytes > 0) {
        const auto largest = static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max());
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min(rules.maxAnnouncedBytes, largest)));
    }
}
