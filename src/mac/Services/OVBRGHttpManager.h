#pragma once
// The HTTP client on libcurl. Each request runs on a thread of its own, which
// also answers it (HandleResponse and every callback run there, never on the
// main thread). Only http and https are spoken; redirects are followed to
// https only (and to http while the test-only "allowLoopbackHttp" setting is
// on). Bodies pass through as bytes. A reply body longer than the client's
// bound, or a request that outlasts its deadline, fails (status -1).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>

#include "Services/OVBRGDownloadSessionList.h"
#include "Update/OVHttpManager.h"

struct HttpClientLimits {
    // The most bytes a reply body may have, as decoded.
    std::size_t maxReplyBytes = 16 * 1024 * 1024;
    // The whole request, from connecting to the reply's last byte.
    std::chrono::milliseconds deadline = std::chrono::minutes(5);
};

class OVBRGHttpManager : public OVHttpManager {
public:
    OVBRGHttpManager() : OVBRGHttpManager(HttpClientLimits{}) {}
    explicit OVBRGHttpManager(HttpClientLimits limits) : limits_(limits) {}
    // Cancels what still runs and waits for its threads to end.
    ~OVBRGHttpManager() override;

    void CancelRequest(const std::string& requestId) override;
    void SendRequest(const std::string& requestId, const OVHttpRequest& request) override;
    void DownloadRequest(const std::string& requestId, const OVHttpRequest& request,
                         const std::string& destinationPath) override;

    // Runs the request and answers it; with download on, a reply with a 2xx
    // status is also written to destinationPath atomically.
    void PerformRequest(const std::string& requestId, const OVHttpRequest& request, bool download,
                        const std::string& destinationPath);

    // The running requests by id, so that a cancel reaches their transfer.
    OVBRGDownloadSessionList sessionList;

private:
    const HttpClientLimits limits_;
    std::mutex threadsMutex_;
    std::condition_variable threadsEnded_;
    std::set<std::string> running_;
};
