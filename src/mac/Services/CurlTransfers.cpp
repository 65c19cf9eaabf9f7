/*
 * Prepares libcurl and gives each transfer handle the program's shared settings.
 * InitialiseCurlOnce may be called from several threads: call_once lets one of them run the setup
 * while the others wait.
 */
#include "Services/CurlTransfers.h"

#include <mutex>

namespace {

constexpr long kMaxRedirects = 16;
// A transfer that moves nothing for this long fails, as an idle request does
// on the platform.
constexpr long kIdleTimeoutSeconds = 60;

}  // namespace

void InitialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void ApplyCommonCurlOptions(CURL* easy, const char* redirectProtocols) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Limits redirects separately: with "https" here, a first request over http is allowed but a
    // redirect to http fails.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kIdleTimeoutSeconds);
    // Fewer than 1 byte per second on average, kept up for 60 seconds, ends the transfer; a slow
    // one that keeps moving may run for any length of time.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kIdleTimeoutSeconds);
}
