/*
 * Gets the bytes of a print image and hands them to the completion together with the address they
 * came from. A "data:" address is decoded at once, so its completion runs on the caller's thread
 * before FetchPrintImage returns, and so does the refusal of an unknown scheme. An http or https
 * address goes to a detached thread, where Fetch runs the transfer and Collect gathers the body.
 */
#include "App/PrintImageFetch.h"

#include <curl/curl.h>

#include <thread>

#include "Services/CurlTransfers.h"
#include "Util/Base64.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"

namespace {

constexpr std::size_t kMaximumImageBytes = 64u << 20;
constexpr long kTimeoutSeconds = 30;

struct Download {
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
};

size_t Collect(char* data, size_t size, size_t count, void* target) {
    auto* download = static_cast<Download*>(target);
    const size_t n = size * count;
    // Checked before appending, so the buffer stays within 64 << 20 = 67108864 bytes. Returning
    // less than n makes curl fail the transfer.
    if (download->bytes.size() + n > kMaximumImageBytes) {
        download->tooLarge = true;
        return 0;  // ends the transfer
    }
    download->bytes.insert(download->bytes.end(), data, data + n);
    return n;
}

std::optional<std::vector<std::uint8_t>> Fetch(const std::string& url) {
    InitialiseCurlOnce();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return std::nullopt;
    Download download;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Bounds the whole transfer, connecting included.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // The transfer runs off the main thread, where curl's signal-based time-outs would be unsafe.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Lets curl refuse an announced length over the cap; Collect's count covers a body whose size
    // is not announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaximumImageBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // curl reports success for a 404 page too, so the status must be checked as well.
    if (result != CURLE_OK || download.tooLarge || status < 200 || status >= 300) return std::nullopt;
    return std::move(download.bytes);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DecodeDataUrl(const std::string& url) {
    if (!StartsWithIgnoreCase(url, "data:")) return std::nullopt;
    const std::size_t comma = url.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::string header = url.substr(5, comma - 5);
    const std::string body = url.substr(comma + 1);
    // "image/png;base64" ends in these seven characters; a header without them means
    // percent-encoded text.
    if (header.size() >= 7 && EqualsIgnoreCase(header.substr(header.size() - 7), ";base64")) {
        std::string compact = UrlDecode(body);
        std::vector<std::uint8_t> bytes = Base64DecodeBytes(compact);
        // No bytes from non-empty text means malformed Base64, while an empty body gives an empty
        // image, not none.
        if (bytes.empty() && !compact.empty()) return std::nullopt;
        return bytes;
    }
    const std::string text = UrlDecode(body);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void FetchPrintImage(const std::string& url, PrintImageCompletion completion) {
    if (StartsWithIgnoreCase(url, "data:")) {
        completion(url, DecodeDataUrl(url));
        return;
    }
    if (!StartsWithIgnoreCase(url, "http://") && !StartsWithIgnoreCase(url, "https://")) {
        completion(url, std::nullopt);
        return;
    }
    // The thread outlives this call, so it holds its own copy of the address and owns the
    // completion.
    std::thread([url, completion = std::move(completion)] { completion(url, Fetch(url)); }).detach();
}
