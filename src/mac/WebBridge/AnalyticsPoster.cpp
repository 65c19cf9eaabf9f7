/*
 * Sends usage requests one after another on a background thread, so that post does not wait for a
 * transfer. The thread starts with the first accepted request and takes from the front of the
 * queue. stopping_, guarded by the mutex, ends the loop between requests, while abort_ is read
 * without the lock by curl's progress callback to end a transfer under way. A request is dropped
 * without notice when the queue is full, the program is stopping or the transfer fails.
 */
#include "WebBridge/AnalyticsPoster.h"

#include <curl/curl.h>

#include "Services/CurlTransfers.h"

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTimeoutSeconds = 30;

// Reporting the full size tells curl the reply was taken; a different count would fail the
// transfer, and with no write function curl would print the reply to standard output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Non-zero ends the transfer: the process is ending.
int Abort(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

}  // namespace

AnalyticsPoster& AnalyticsPoster::shared() {
    static AnalyticsPoster poster;
    return poster;
}

AnalyticsPoster::~AnalyticsPoster() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the worker cannot find nothing to do and then miss the wake-up
        // before it sleeps.
        stopping_ = true;
        queue_.clear();
    }
    abort_.store(true);
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void AnalyticsPoster::post(UsageAnalytics::Request request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || queue_.size() >= kMaxQueued) {
            return;
        }
        queue_.push_back(std::move(request));
        if (!worker_.joinable()) {
            InitialiseCurlOnce();
            worker_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void AnalyticsPoster::run() {
    for (;;) {
        UsageAnalytics::Request request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        send(request);
    }
}

void AnalyticsPoster::send(const UsageAnalytics::Request& request) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return;
    }
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // Sent at once, without waiting on a "100 Continue" first.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps this pointer and does not copy the body, so request must stay unchanged until the
    // transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    // curl writes the Content-Length header from this.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    // Progress reporting is off by default, and curl would then not call Abort.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Abort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abort_);
    curl_easy_perform(curl);  // the outcome is of no interest
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
