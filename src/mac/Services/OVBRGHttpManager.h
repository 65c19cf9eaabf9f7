#pragma once
// The HTTP client on libcurl. Each request runs on a thread of its own, which
// also answers it (HandleResponse and every callback run there, never on the
// main thread). Only http and https are spoken; redirects are followed to
// https only (and to http while the test-only "allowLoopbackHttp" setting is
// on). Bodies pass through as bytes.
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "Services/OVBRGDownloadSessionList.h"
#include "Update/OVHttpManager.h"

class OVBRGHttpManager : public OVHttpManager {
public:
    OVBRGHttpManager() = default;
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
    std::mutex threadsMutex_;
    std::condition_variable threadsEnded_;
    std::set<std::string> running_;
};
