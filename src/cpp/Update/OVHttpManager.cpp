/*
 * Pairs outgoing HTTP requests with the callbacks that wait for their replies. Each starting
 * method stores its callbacks under a new id and then hands the request to a virtual method of the
 * platform implementation. That side later calls HandleResponse, which picks the waiting callback,
 * clears the id from the maps and runs the callback, while ReportProgress may run in between. The
 * maps are shared between threads and touched only under mapsMutex, which is released before a
 * virtual method or a callback is called.
 */
#include "Update/OVHttpManager.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Util/GuidFactory.h"
#include "Util/JsonUtils.h"

// The null is a constant initialiser, set before any dynamic initialisation runs, so it cannot
// overwrite a pointer the platform layer stores before main.
OVHttpManager* gHttpManager = nullptr;

OVHttpManager::~OVHttpManager() = default;

// An empty callback is not stored, but the id is still made and the request still goes out; its
// reply then finds no entry and is dropped.
template <class Callback>
std::string OVHttpManager::Store(std::map<std::string, Callback>& map, Callback callback) {
    std::string id = GuidFactory::NewGuidString();
    if (callback) {
        std::lock_guard<std::mutex> lock(mapsMutex);
        map[id] = std::move(callback);
    }
    return id;
}

std::string OVHttpManager::Send(const OVHttpRequest& request, ResponseCallback callback) {
    std::string id = Store(responseCallbacks, std::move(callback));
    SendRequest(id, request);
    return id;
}

std::string OVHttpManager::PostJson(const std::string& url, const Json::Value& value, JsonCallback callback) {
    OVHttpRequest request;
    request.url = url;
    request.method = "POST";
    request.body = JsonWriteCompact(value);
    request.headers["Accept"] = "application/jsonrequest";
    request.headers["Content-Encoding"] = "identity";
    request.headers["Content-Type"] = "application/jsonrequest";
    // Taken from the finished body, because this header replaces the computed length and must
    // equal the number of bytes sent.
    request.headers["Content-Length"] = std::to_string(request.body.size());
    std::string id = Store(jsonCallbacks, std::move(callback));
    SendRequest(id, request);
    return id;
}

std::string OVHttpManager::GetJson(const std::string& url, JsonCallback callback) {
    OVHttpRequest request;
    request.url = url;
    request.headers["Accept"] = "application/jsonrequest";
    std::string id = Store(jsonCallbacks, std::move(callback));
    SendRequest(id, request);
    return id;
}

std::string OVHttpManager::GetText(const std::string& url, TextCallback callback) {
    OVHttpRequest request;
    request.url = url;
    std::string id = Store(textCallbacks, std::move(callback));
    SendRequest(id, request);
    return id;
}

std::string OVHttpManager::Download(const std::string& url, const std::string& destinationPath, DownloadCallback done,
                                    ProgressCallback progress) {
    OVHttpRequest request;
    request.url = url;
    std::string id = GuidFactory::NewGuidString();
    {
        // Both callbacks go in under one id and one lock, which is why Store is not used. The lock
        // ends before DownloadRequest, since the mutex is not recursive and an implementation that
        // takes it there would deadlock.
        std::lock_guard<std::mutex> lock(mapsMutex);
        if (done) downloadCallbacks[id] = std::move(done);
        if (progress) progressCallbacks[id] = std::move(progress);
    }
    DownloadRequest(id, request, destinationPath);
    return id;
}

// The caller must already hold mapsMutex; locking it again here would deadlock. Erasing an id that
// a map does not hold does nothing.
void OVHttpManager::EraseLocked(const std::string& requestId) {
    responseCallbacks.erase(requestId);
    downloadCallbacks.erase(requestId);
    progressCallbacks.erase(requestId);
    jsonCallbacks.erase(requestId);
    textCallbacks.erase(requestId);
}

void OVHttpManager::HandleResponse(const std::string& requestId, std::int32_t statusCode, const std::string& mimeType,
                                   const std::map<std::string, std::string>& headers, const std::string& body) {
    // The answering callback is taken out under the lock and called after it,
    // so a callback may start new requests.
    std::function<void()> answer;
    {
        std::lock_guard<std::mutex> lock(mapsMutex);
        // A cancelled request is forgotten without running its callbacks, whatever reply came. Its
        // id leaves the list too, so the list does not grow with finished requests.
        auto cancelled = std::find(cancelledRequestIds.begin(), cancelledRequestIds.end(), requestId);
        if (cancelled != cancelledRequestIds.end()) {
            EraseLocked(requestId);
            std::erase(cancelledRequestIds, requestId);
            return;
        }
        if (auto found = responseCallbacks.find(requestId); found != responseCallbacks.end()) {
            // The callback is moved out because EraseLocked destroys the map entry before the
            // answer runs.
            answer = [callback = std::move(found->second),
                      response = OVHttpResponse{requestId, statusCode, headers, mimeType, body}] {
                callback(response);
            };
        } else if (auto download = downloadCallbacks.find(requestId); download != downloadCallbacks.end()) {
            answer = [callback = std::move(download->second), ok = statusCode == 200] { callback(ok); };
        } else if (auto json = jsonCallbacks.find(requestId); json != jsonCallbacks.end()) {
            // The body can be held by reference because the answer runs before this call returns.
            // Parsing happens in the answer, so a large reply does not keep the lock. The flag
            // tells only whether the body parsed; the status code is not consulted.
            answer = [callback = std::move(json->second), &body] {
                const std::optional<Json::Value> value = JsonParse(body);
                callback(value.has_value(), value ? *value : Json::Value());
            };
        } else if (auto text = textCallbacks.find(requestId); text != textCallbacks.end()) {
            answer = [callback = std::move(text->second), ok = statusCode == 200, &body] { callback(ok, body); };
        }
        EraseLocked(requestId);
    }
    if (answer) answer();
}

void OVHttpManager::ReportProgress(const std::string& requestId, std::int32_t value) {
    ProgressCallback progress;
    {
        std::lock_guard<std::mutex> lock(mapsMutex);
        auto found = progressCallbacks.find(requestId);
        if (found == progressCallbacks.end()) return;
        // Copied, not moved, since progress can be reported many times for one request. The copy
        // also stays valid if HandleResponse erases the entry during the call.
        progress = found->second;
    }
    progress(value);
}

// A progress callback alone also counts as pending, until HandleResponse clears the id.
bool OVHttpManager::HasPendingCallbacks(const std::string& requestId) {
    std::lock_guard<std::mutex> lock(mapsMutex);
    return responseCallbacks.count(requestId) + downloadCallbacks.count(requestId) +
               progressCallbacks.count(requestId) + jsonCallbacks.count(requestId) + textCallbacks.count(requestId) >
           0;
}

std::size_t OVHttpManager::PendingResponseCount() {
    std::lock_guard<std::mutex> lock(mapsMutex);
    return responseCallbacks.size();
}
