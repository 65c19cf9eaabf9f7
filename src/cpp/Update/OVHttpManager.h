#pragma once
// The core's HTTP client. Every request is named by a fresh GUID text, its
// callbacks wait in maps under that id, and the platform implementation
// answers each request exactly once through HandleResponse, on a thread of
// its own (never the main thread). One instance lives for the whole process
// behind gHttpManager.
//
// Bodies are bytes: nothing is converted on the way out or in.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

struct OVHttpRequest {
    std::string url;
    std::string method = "GET";
    // Every entry is sent; one named Content-Length replaces the computed length.
    std::map<std::string, std::string> headers;
    // Empty: no body.
    std::string body;
};

struct OVHttpResponse {
    std::string requestId;
    // -1 when no HTTP reply came (transport failure, cancelled request).
    std::int32_t statusCode = -1;
    // Empty when statusCode is -1.
    std::map<std::string, std::string> headers;
    std::string mimeType;
    std::string body;
};

class OVHttpManager {
public:
    using ResponseCallback = std::function<void(const OVHttpResponse&)>;
    using DownloadCallback = std::function<void(bool succeeded)>;
    using ProgressCallback = std::function<void(std::int32_t value)>;
    using JsonCallback = std::function<void(bool parsed, const Json::Value& value)>;
    using TextCallback = std::function<void(bool ok, const std::string& body)>;

    virtual ~OVHttpManager();

    // Each answers the new request id. Callbacks are in place before the
    // request starts, so no reply can come before its callback.
    std::string Send(const OVHttpRequest& request, ResponseCallback callback);
    std::string PostJson(const std::string& url, const Json::Value& value, JsonCallback callback);
    std::string GetJson(const std::string& url, JsonCallback callback);
    std::string GetText(const std::string& url, TextCallback callback);
    std::string Download(const std::string& url, const std::string& destinationPath, DownloadCallback done,
                         ProgressCallback progress);

    // Called by the implementation once per request when it ends: the first
    // map holding the id answers (response, download, JSON, text), then the
    // id leaves every map. Callbacks run outside the lock.
    void HandleResponse(const std::string& requestId, std::int32_t statusCode, const std::string& mimeType,
                        const std::map<std::string, std::string>& headers, const std::string& body);
    void ReportProgress(const std::string& requestId, std::int32_t value);

    // Whether any callback still waits under the id; how many requests with
    // a response callback wait for their reply.
    bool HasPendingCallbacks(const std::string& requestId);
    std::size_t PendingResponseCount();

    virtual void CancelRequest(const std::string& requestId) = 0;
    virtual void SendRequest(const std::string& requestId, const OVHttpRequest& request) = 0;
    virtual void DownloadRequest(const std::string& requestId, const OVHttpRequest& request,
                                 const std::string& destinationPath) = 0;

protected:
    // Guards the maps and cancelledRequestIds: requests start on the caller's
    // thread and end on the implementation's.
    std::mutex mapsMutex;
    std::vector<std::string> cancelledRequestIds;
    std::map<std::string, ResponseCallback> responseCallbacks;
    std::map<std::string, DownloadCallback> downloadCallbacks;
    std::map<std::string, ProgressCallback> progressCallbacks;
    std::map<std::string, JsonCallback> jsonCallbacks;
    std::map<std::string, TextCallback> textCallbacks;

private:
    template <class Callback>
    std::string Store(std::map<std::string, Callback>& map, Callback callback);
    void EraseLocked(const std::string& requestId);
};

// Set before main by the platform layer; never reset.
extern OVHttpManager* gHttpManager;
