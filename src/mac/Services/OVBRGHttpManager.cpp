/*
 * Turns each request into one blocking libcurl transfer on a detached thread. PerformRequest
 * registers the request, then its thread builds the header lines, runs the transfer and passes the
 * outcome to HandleResponse. The libcurl callbacks share one Reply on that thread's stack, which
 * gathers body and headers and reaches the session whose cancelled flag stops the transfer. An id
 * stays in running_ until its answer has returned, and the destructor waits for that set to empty,
 * because the threads use the manager through a plain pointer.
 */
#include "Services/OVBRGHttpManager.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "Foundation/PlatformText.h"
#include "Services/CurlTransfers.h"
#include "Update/AccountServerRequests.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"
#include "kit/MainQueue.h"

namespace {

struct Reply {
    std::string body;
    std::map<std::string, std::string> headers;
    // Not owned: the thread's closure holds the shared pointer that keeps the session alive during
    // the transfer.
    OVBRGUrlSession* session = nullptr;
    std::size_t maxBodyBytes = 0;
};

// Returning a count other than the one delivered makes libcurl abort with a write error. The body
// never grows past maxBodyBytes, so the subtraction cannot wrap: with a bound of 10 and 8 bytes
// held, a chunk of 3 exceeds the remaining 2 and is refused whole.
size_t CollectBody(char* bytes, size_t size, size_t count, void* context) {
    auto* reply = static_cast<Reply*>(context);
    const size_t length = size * count;
    // Past the bound the transfer stops, and the request fails.
    if (length > reply->maxBodyBytes - reply->body.size()) return 0;
    reply->body.append(bytes, length);
    return length;
}

// Keeps the header fields of the last reply of a redirect chain; a field sent
// twice keeps both values, joined by ", ".
size_t CollectHeader(char* bytes, size_t size, size_t count, void* context) {
    auto* reply = static_cast<Reply*>(context);
    const std::string line(bytes, size * count);
    // Each reply starts with a status line, so a 302 followed by a 200 leaves only the fields of
    // the 200.
    if (line.rfind("HTTP/", 0) == 0) {
        reply->headers.clear();
        return size * count;
    }
    const std::string::size_type colon = line.find(':');
    // The blank line that ends the headers has no colon and is passed over; the full count is
    // still returned, since a smaller one would abort the transfer.
    if (colon == std::string::npos || colon == 0) return size * count;
    const std::string name = line.substr(0, colon);
    const std::string value = Trim(line.substr(colon + 1), " \t\r\n");
    // emplace leaves an existing entry alone, so values "a" and "b" become "a, b". Names are
    // compared exactly: the same field in another case gets its own entry.
    auto [entry, added] = reply->headers.emplace(name, value);
    if (!added) entry->second += ", " + value;
    return size * count;
}

// A nonzero result makes curl_easy_perform fail, so a cancelled transfer ends with status -1.
int CheckCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Reply*>(context)->session->isCancelled() ? 1 : 0;
}

// The Content-Type without its parameters, lowered.
std::string MimeType(CURL* easy) {
    // The string belongs to the handle, so it is copied before the handle is cleaned up.
    // "Text/HTML; charset=utf-8" gives "text/html".
    char* type = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || type == nullptr) return {};
    std::string text(type);
    return ToLower(Trim(text.substr(0, text.find(';')), " \t"));
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// The request's header lines: the computed length first, replaced by an entry
// of the same name (in any case), then every entry in map order.
std::unique_ptr<curl_slist, SlistDeleter> HeaderLines(const OVHttpRequest& request) {
    std::vector<std::string> lines;
    const bool lengthGiven = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& entry) {
        return EqualsIgnoreCase(entry.first, "Content-Length");
    });
    if (!lengthGiven) lines.push_back("Content-Length: " + std::to_string(request.body.size()));
    // No "100 Continue" round trip before a body.
    lines.push_back("Expect:");
    for (const auto& [name, value] : request.headers) {
        // A header line cannot carry a line break; such an entry is not sent.
        if (ContainsAnyOf(name, "\r\n:;") || ContainsAnyOf(value, "\r\n") || name.empty()) continue;
        // libcurl drops "Name:" with nothing after it; "Name;" sends it empty.
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        // A failed append returns null and leaves the old list intact; the separate pointer keeps
        // that list owned and freed.
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (longer == nullptr) break;
        list = longer;
    }
    return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

}  // namespace

// Waiting releases the mutex so that the threads can remove their ids. The manager must not be
// destroyed from within an answer: that thread's id is still in running_, and the wait would never
// end.
OVBRGHttpManager::~OVBRGHttpManager() {
    std::unique_lock<std::mutex> lock(threadsMutex_);
    for (const std::string& id : running_) sessionList.cancelUrlSession(id);
    threadsEnded_.wait(lock, [this] { return running_.empty(); });
}

void OVBRGHttpManager::CancelRequest(const std::string& requestId) { sessionList.cancelUrlSession(requestId); }

void OVBRGHttpManager::SendRequest(const std::string& requestId, const OVHttpRequest& request) {
    PerformRequest(requestId, request, false, {});
}

void OVBRGHttpManager::DownloadRequest(const std::string& requestId, const OVHttpRequest& request,
                                       const std::string& destinationPath) {
    PerformRequest(requestId, request, true, destinationPath);
}

void OVBRGHttpManager::PerformRequest(const std::string& requestId, const OVHttpRequest& request, bool download,
                                      const std::string& destinationPath) {
    InitialiseCurlOnce();
    auto session = std::make_shared<OVBRGUrlSession>();
    // Stored before the thread starts, so a cancel made right after this call returns already
    // finds the session.
    sessionList.storeUrlSession(session, requestId);
    {
        std::lock_guard<std::mutex> lock(threadsMutex_);
        running_.insert(requestId);
    }
    CurlTransferRules rules;
    rules.httpRedirects = CurrentAccountServerSettings().allowLoopbackHttp;
    rules.compressedReplies = true;
    rules.deadline = limits_.deadline;
    rules.maxAnnouncedBytes = limits_.maxReplyBytes;
    // The closure copies the request and strings, because the caller's references may be gone when
    // the thread runs.
    auto run = [this, requestId, request, download, destinationPath, session, rules] {
        Reply reply;
        reply.session = session.get();
        reply.maxBodyBytes = limits_.maxReplyBytes;
        // Stays -1 unless the transfer completes with a response code, so an unusable URL, a
        // missing handle, a cancel and an overlong body all end alike.
        std::int32_t status = -1;
        std::string mimeType;
        const PlatformString url = ToNSString(request.url);
        std::unique_ptr<CURL, EasyDeleter> easy(url ? curl_easy_init() : nullptr);
        if (easy) {
            CURL* handle = easy.get();
            auto headers = HeaderLines(request);
            curl_easy_setopt(handle, CURLOPT_URL, url->c_str());
            ApplyCommonCurlOptions(handle, rules);
            if (request.method == "POST") {
                curl_easy_setopt(handle, CURLOPT_POST, 1L);
            } else if (request.method != "GET") {
                curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            }
            if (!request.body.empty() || request.method == "POST") {
                // libcurl does not copy these bytes; the closure's request keeps them alive. The
                // explicit size lets a body contain zero bytes and gives an empty POST a length of
                // 0.
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
                // Setting the post fields switches the handle to POST, so a GET with a body needs
                // its method word restored.
                if (request.method == "GET") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET");
            }
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectBody);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
            curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CollectHeader);
            curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply);
            // libcurl calls the progress function only when this is 0; without it a cancel would
            // go unnoticed.
            curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CheckCancelled);
            curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &reply);
            long code = 0;
            if (curl_easy_perform(handle) == CURLE_OK &&
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) {
                status = static_cast<std::int32_t>(code);
                mimeType = MimeType(handle);
            }
        }
        // A failed request hands on nothing of what arrived.
        if (status == -1) {
            reply.headers.clear();
            reply.body.clear();
        }
        if (download && status >= 200 && status <= 299) WriteFileAtomically(destinationPath, reply.body);
        sessionList.clearUrlSession(requestId);
        HandleResponse(requestId, status, mimeType, reply.headers, reply.body);
        // Must be the thread's last use of the manager. Notifying under the lock keeps the
        // destructor from finishing, and destroying the condition variable, before notify_all
        // returns.
        std::lock_guard<std::mutex> lock(threadsMutex_);
        running_.erase(requestId);
        threadsEnded_.notify_all();
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the request fails, answered later from the
        // main queue so that the caller never sees its answer inside the call.
        sessionList.clearUrlSession(requestId);
        {
            std::lock_guard<std::mutex> lock(threadsMutex_);
            running_.erase(requestId);
            threadsEnded_.notify_all();
        }
        kit::MainQueue::shared()->post([this, requestId] { HandleResponse(requestId, -1, {}, {}, {}); });
    }
}
