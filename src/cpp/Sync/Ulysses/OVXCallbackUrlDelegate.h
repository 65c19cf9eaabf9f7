#pragma once
// Requests to another program as x-callback-url URLs, and their answers.
// An answer comes back as "marrowvale://x-callback-url/<id>/success" (or
// "/error") with its parameters in the query. At most maxPendingRequests
// requests await an answer; the rest wait in order and go out as slots free.
//
// Every request has a time-out, so a lost answer frees its slot; a request
// whose URL cannot be opened fails at once. Failures reach the handler as
// error answers whose "errorCode" is kErrorCodeTimedOut or
// kErrorCodeLaunchFailed. Handlers never run inside the call that sent the
// request: answers arrive from the main loop, failures are posted to it.
//
// The platform half supplies opening a URL, timers and posting to the main
// thread. Everything here runs on the main thread and takes no locks.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using OVXCallbackParameters = std::map<std::string, std::string>;
// (request identifier, success, the answer's parameters)
using OVXCallbackResponseHandler =
    std::function<void(const std::string& id, bool success, const OVXCallbackParameters& parameters)>;

struct OVXCallbackRequest {
    std::string url;
    std::string id;
    OVXCallbackResponseHandler handler;
    std::chrono::milliseconds timeout{0};
};

class OVXCallbackUrlDelegate {
public:
    using TimerId = std::uint64_t;
    using Params = std::vector<std::pair<std::string, std::string>>;

    static constexpr std::chrono::milliseconds kRequestTimeout{std::chrono::minutes(2)};
    // For requests that wait on the user, such as an authorisation.
    static constexpr std::chrono::milliseconds kLongRequestTimeout{std::chrono::minutes(15)};
    static const char* const kErrorCodeTimedOut;     // "-1"
    static const char* const kErrorCodeLaunchFailed;  // "-2"
    // "marrowvale://" and "marrowvale://x-callback-url/"
    static const std::string& OwnSchemePrefix();
    static const std::string& AnswerPrefix();

    explicit OVXCallbackUrlDelegate(std::int32_t maxPendingRequests = 10);
    virtual ~OVXCallbackUrlDelegate();
    OVXCallbackUrlDelegate(const OVXCallbackUrlDelegate&) = delete;
    OVXCallbackUrlDelegate& operator=(const OVXCallbackUrlDelegate&) = delete;

    // Builds scheme://x-callback-url/action?params&x-success=...&x-error=...,
    // sends or queues it and answers its new identifier at once.
    std::string SendRequest(const std::string& scheme, const std::string& action, const Params& params,
                            OVXCallbackResponseHandler handler, std::chrono::milliseconds timeout = kRequestTimeout);
    // Opens url now when a slot is free, else queues the request.
    void SendOrQueueRequest(const std::string& url, const std::string& id, OVXCallbackResponseHandler handler,
                            std::chrono::milliseconds timeout = kRequestTimeout);
    // One answer URL. Text that does not begin with the answer prefix (scheme
    // without regard to case) is ignored, as is an identifier not pending.
    void ReceiveResponse(const std::string& url);
    // Forgets a pending or queued request; its handler never runs. Queued
    // requests then start while slots are free.
    void CancelRequest(const std::string& id);
    // The platform could not open a request URL: its request fails at once
    // (posted, never inside this call).
    void OpenUrlFailed(const std::string& url);

    // Whether text begins with the answer prefix, the scheme without regard to case.
    static bool IsAnswerUrl(const std::string& text);
    // The identifier that a request URL built here carries in its "x-success"; "" when none.
    static std::string RequestIdOfUrl(const std::string& url);

    std::size_t PendingCount() const { return pendingRequests.size(); }
    std::size_t QueuedCount() const { return queuedRequests.size(); }
    bool IsPending(const std::string& id) const { return pendingRequests.count(id) != 0; }

protected:
    // Opens one request URL without waiting and without raising the target.
    virtual void OpenUrl(const std::string& url) = 0;
    // A one-shot timer on the main thread; StopTimer of a timer that has run is harmless.
    virtual TimerId StartTimer(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void StopTimer(TimerId timer) = 0;
    virtual void PostToMainThread(std::function<void()> task) = 0;

private:
    // Runs the handler of a pending request (still pending during the call),
    // then forgets it and starts queued requests.
    void Deliver(const std::string& id, bool success, const OVXCallbackParameters& parameters);
    void StartQueuedRequests();

    std::int32_t maxPendingRequests;
    std::deque<OVXCallbackRequest> queuedRequests;
    std::map<std::string, OVXCallbackResponseHandler> pendingRequests;
    std::map<std::string, TimerId> pendingTimers;
    // Timers and posted work check it, so none runs after the client is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Set before main by the platform layer; never reset.
extern OVXCallbackUrlDelegate* gXCallbackUrlDelegate;
