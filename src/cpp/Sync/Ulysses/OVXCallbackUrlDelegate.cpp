/*
 * Sends requests to another program as URLs and matches the answers to them by an identifier
 * carried inside the callback URLs. SendRequest builds the URL and SendOrQueueRequest either opens
 * it or parks it. An answer to a pending request, a time-out or a failed launch ends in Deliver,
 * which frees the slot and lets StartQueuedRequests feed parked requests back through
 * SendOrQueueRequest. The handlers in pendingRequests count as the slots in use, and pendingTimers
 * holds their clocks under the same identifiers.
 */
#include "Sync/Ulysses/OVXCallbackUrlDelegate.h"

#include <algorithm>
#include <string_view>

#include "Util/GuidFactory.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"

OVXCallbackUrlDelegate* gXCallbackUrlDelegate = nullptr;

const char* const OVXCallbackUrlDelegate::kErrorCodeTimedOut = "-1";
const char* const OVXCallbackUrlDelegate::kErrorCodeLaunchFailed = "-2";

namespace {

constexpr std::string_view kOwnScheme = "marrowvale";
constexpr std::string_view kAnswerRest = "://x-callback-url/";

bool IsUnreservedOnly(const std::string& value) {
    return std::all_of(value.begin(), value.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
               c == '.' || c == '~';
    });
}

// Identifier-like values go out as they are when nothing in them needs encoding.
bool MayGoUnencoded(const std::string& key, const std::string& value) {
    return (key == "id" || key == "sheet" || key == "group") && IsUnreservedOnly(value);
}

bool IsPieceBreak(char c) { return c == '/' || c == '?'; }

// The first count non-empty pieces of text between "/" and "?"; fewer when
// the text has fewer. Stops early, so a long query is not copied.
std::vector<std::string_view> LeadingPieces(std::string_view text, std::size_t count) {
    // The pieces are views into text, so they last no longer than the caller's string. For
    // "x-callback-url//7F/success?a=b" and a count of 3 they are "x-callback-url", "7F" and
    // "success"; the doubled slash yields no empty piece.
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (pieces.size() < count && at < text.size()) {
        while (at < text.size() && IsPieceBreak(text[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < text.size() && !IsPieceBreak(text[at])) {
            ++at;
        }
        if (at > start) {
            pieces.push_back(text.substr(start, at - start));
        }
    }
    return pieces;
}

OVXCallbackParameters FailureParameters(const char* code, const char* message) {
    return {{"errorCode", code}, {"errorMessage", message}};
}

}  // namespace

const std::string& OVXCallbackUrlDelegate::OwnSchemePrefix() {
    static const std::string prefix = std::string(kOwnScheme) + "://";
    return prefix;
}

const std::string& OVXCallbackUrlDelegate::AnswerPrefix() {
    static const std::string prefix = std::string(kOwnScheme) + std::string(kAnswerRest);
    return prefix;
}

OVXCallbackUrlDelegate::OVXCallbackUrlDelegate(std::int32_t maxPending) : maxPendingRequests(maxPending) {}

OVXCallbackUrlDelegate::~OVXCallbackUrlDelegate() = default;

bool OVXCallbackUrlDelegate::IsAnswerUrl(const std::string& text) {
    // Shorter text could not hold the prefix, and the loop below would index past its end.
    if (text.size() < kOwnScheme.size() + kAnswerRest.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kOwnScheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kOwnScheme[i]) {
            return false;
        }
    }
    return text.compare(kOwnScheme.size(), kAnswerRest.size(), kAnswerRest) == 0;
}

std::string OVXCallbackUrlDelegate::RequestIdOfUrl(const std::string& url) {
    const OVXCallbackParameters query = ParseUrlQuery(url);
    const auto success = query.find("x-success");
    if (success == query.end() || success->second.compare(0, AnswerPrefix().size(), AnswerPrefix()) != 0) {
        return {};
    }
    const std::string rest = success->second.substr(AnswerPrefix().size());
    // A rest of "7F/success" gives "7F"; a rest without a slash gives "", which callers read as no
    // identifier.
    const std::size_t slash = rest.find('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

std::string OVXCallbackUrlDelegate::SendRequest(const std::string& scheme, const std::string& action,
                                                const Params& params, OVXCallbackResponseHandler handler,
                                                std::chrono::milliseconds timeout) {
    const std::string id = GuidFactory::NewGuidString();
    std::string url = scheme + "://x-callback-url/" + action;
    // The first pair takes "?" and later ones "&"; with no params at all, "x-success" itself
    // follows the "?".
    char separator = '?';
    for (const auto& [key, value] : params) {
        url += separator;
        separator = '&';
        url += key;
        url += '=';
        url += MayGoUnencoded(key, value) ? value : UrlEncode(value);
    }
    url += separator;
    url += "x-success=" + UrlEncode(AnswerPrefix() + id + "/success");
    url += "&x-error=" + UrlEncode(AnswerPrefix() + id + "/error");
    SendOrQueueRequest(url, id, std::move(handler), timeout);
    return id;
}

void OVXCallbackUrlDelegate::SendOrQueueRequest(const std::string& url, const std::string& id,
                                                OVXCallbackResponseHandler handler,
                                                std::chrono::milliseconds timeout) {
    // The size is made signed for the comparison: against an unsigned size a negative limit would
    // turn into a huge one, while here it queues every request.
    if (static_cast<std::int64_t>(pendingRequests.size()) >= maxPendingRequests) {
        queuedRequests.push_back({url, id, std::move(handler), timeout});
        return;
    }
    pendingRequests[id] = std::move(handler);
    // An identifier sent again gets a fresh clock; the old timer, left running, would end the new
    // request too early.
    if (const auto old = pendingTimers.find(id); old != pendingTimers.end()) {
        StopTimer(old->second);
    }
    // The clock runs while the request is out, not while it waits its turn.
    pendingTimers[id] = StartTimer(timeout, [this, alive = std::weak_ptr<int>(alive_), id] {
        if (alive.expired()) {
            return;
        }
        // This timer has already fired, so its entry goes first and Deliver finds nothing to stop.
        pendingTimers.erase(id);
        Deliver(id, false, FailureParameters(kErrorCodeTimedOut, "No answer came in time."));
    });
    // Opened last, so that the handler and the clock are in place before an answer or a launch
    // failure can refer to them.
    OpenUrl(url);
}

void OVXCallbackUrlDelegate::ReceiveResponse(const std::string& url) {
    if (!IsAnswerUrl(url)) {
        return;
    }
    const std::string_view rest = std::string_view(url).substr(OwnSchemePrefix().size());
    const std::vector<std::string_view> pieces = LeadingPieces(rest, 3);
    // The pieces are "x-callback-url", the identifier and the outcome; a URL that lacks one of
    // them is dropped and its request stays pending until its time-out.
    if (pieces.size() < 3) {
        return;
    }
    const std::string id(pieces[1]);
    // Any outcome other than "success" counts as an error.
    const bool success = EqualsIgnoreCase(std::string(pieces[2]), "success");
    // Reached by an answer that comes after its request timed out or was cancelled.
    if (pendingRequests.count(id) == 0) {
        StartQueuedRequests();
        return;
    }
    Deliver(id, success, ParseUrlQuery(std::string(rest)));
}

void OVXCallbackUrlDelegate::Deliver(const std::string& id, bool success, const OVXCallbackParameters& parameters) {
    const auto found = pendingRequests.find(id);
    if (found != pendingRequests.end()) {
        // A copy: the handler may send, cancel or be the last owner of what it calls.
        const OVXCallbackResponseHandler handler = found->second;
        if (handler) {
            // The request still holds its slot here. With a limit of 10 and ten pending, a request
            // sent by the handler is queued, and can go out from StartQueuedRequests below.
            handler(id, success, parameters);
        }
        // Erased by identifier and not through found, because a handler that cancelled this
        // request has already made the iterator invalid.
        pendingRequests.erase(id);
        if (const auto timer = pendingTimers.find(id); timer != pendingTimers.end()) {
            StopTimer(timer->second);
            pendingTimers.erase(timer);
        }
    }
    StartQueuedRequests();
}

void OVXCallbackUrlDelegate::StartQueuedRequests() {
    // This test is the reverse of the one in SendOrQueueRequest, so a request taken off the front
    // gets a slot and does not return to the back of the queue.
    while (!queuedRequests.empty() && static_cast<std::int64_t>(pendingRequests.size()) < maxPendingRequests) {
        OVXCallbackRequest next = std::move(queuedRequests.front());
        queuedRequests.pop_front();
        SendOrQueueRequest(next.url, next.id, std::move(next.handler), next.timeout);
    }
}

void OVXCallbackUrlDelegate::CancelRequest(const std::string& id) {
    pendingRequests.erase(id);
    if (const auto timer = pendingTimers.find(id); timer != pendingTimers.end()) {
        StopTimer(timer->second);
        pendingTimers.erase(timer);
    }
    queuedRequests.erase(std::remove_if(queuedRequests.begin(), queuedRequests.end(),
                                        [&id](const OVXCallbackRequest& request) { return request.id == id; }),
                         queuedRequests.end());
    StartQueuedRequests();
}

void OVXCallbackUrlDelegate::OpenUrlFailed(const std::string& url) {
    const std::string id = RequestIdOfUrl(url);
    if (id.empty()) {
        return;
    }
    PostToMainThread([this, alive = std::weak_ptr<int>(alive_), id] {
        // Checked again when the task runs, since the request may have been answered, cancelled or
        // timed out after it was posted.
        if (!alive.expired() && pendingRequests.count(id) != 0) {
            Deliver(id, false, FailureParameters(kErrorCodeLaunchFailed, "The other application could not be opened."));
        }
    });
}
