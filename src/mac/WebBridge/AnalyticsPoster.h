#pragma once
// Fire-and-forget JSON posts to the analytics services, sent one after the
// other by libcurl on a worker thread of their own. Nothing about an answer
// is read, logged or retried. The worker starts with the first post; at the
// end of the process it drops what is still queued and cuts short the post
// in flight.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "WebBridge/UsageAnalytics.h"

class AnalyticsPoster {
public:
    static AnalyticsPoster& shared();

    AnalyticsPoster() = default;
    ~AnalyticsPoster();
    AnalyticsPoster(const AnalyticsPoster&) = delete;
    AnalyticsPoster& operator=(const AnalyticsPoster&) = delete;

    // Events waiting while the services are slow to answer; more are dropped,
    // so an unreachable service never grows the queue without end.
    static constexpr std::size_t kMaxQueued = 256;

    // Queues one POST (http or https only); returns at once. Any thread.
    void post(UsageAnalytics::Request request);

private:
    void run();
    void send(const UsageAnalytics::Request& request);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<UsageAnalytics::Request> queue_;
    bool stopping_ = false;
    std::atomic<bool> abort_{false};  // read by the transfer in flight
    std::thread worker_;
};
