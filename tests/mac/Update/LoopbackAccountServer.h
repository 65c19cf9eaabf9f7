#pragma once
// The maker's account server and web site, simulated on 127.0.0.1 (port 0):
// it records every request, checks the signature header over the raw body
// with the public key of the test's signing key, and answers each path as
// the test has scripted it (404 otherwise). An answer can be held back until
// the test lets it go.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <sodium.h>

#include "Util/Base64.h"

namespace ostrel::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;
    // A multimap keeps a header that was sent twice. Its keys are case-sensitive, unlike HTTP
    // header names, so look names up through Header and HasHeader.
    std::multimap<std::string, std::string> headers;
    std::string body;
    // The signature header verified over exactly the body's bytes.
    bool signatureValid = false;

    // Returns the first match. A missing header and an empty one both give an empty string;
    // HasHeader tells them apart.
    std::string Header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
        }
        return {};
    }
    bool HasHeader(const std::string& name) const {
        for (const auto& entry : headers) {
            if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
        }
        return false;
    }
};

struct ScriptedAnswer {
    // Not explicit, so that tests can pass a brace list with just the leading values, such as
    // {200, "ok", "text/plain"}.
    ScriptedAnswer(int status_ = 200, std::string body_ = {}, std::string contentType_ = "application/json",
                   bool hold_ = false, std::string location_ = {})
        : status(status_),
          body(std::move(body_)),
          contentType(std::move(contentType_)),
          hold(hold_),
          location(std::move(location_)) {}

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Held until Release() when set.
    bool hold = false;
    // Where a redirect (status 3xx) points.
    std::string location;
    // The body sent again and again, without end, in chunks.
    bool endless = false;

    static ScriptedAnswer Endless(std::string piece) {
        ScriptedAnswer answer(200, std::move(piece), "application/octet-stream");
        answer.endless = true;
        return answer;
    }
};

class LoopbackAccountServer {
public:
    LoopbackAccountServer() {
        randombytes_buf(seed_.data(), seed_.size());
        std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
        crypto_sign_seed_keypair(publicKey_.data(), secret.data(), seed_.data());
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            Answer(request, response);
        };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackAccountServer() {
        stopping_ = true;
        Release();
        server_.stop();
        thread_.join();
    }
    LoopbackAccountServer(const LoopbackAccountServer&) = delete;
    LoopbackAccountServer& operator=(const LoopbackAccountServer&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return BaseUrl() + path; }
    // The request-signing key the client is given.
    std::string SigningKeyBase64() const { return Base64EncodeBytes(seed_.data(), seed_.size()); }

    // Replaces any earlier script for the path. Requests that have already arrived keep the answer
    // they found.
    void Script(const std::string& path, ScriptedAnswer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[path] = std::move(answer);
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Never set back to false, so after one release later held answers go out without waiting.
        released_ = true;
        changed_.notify_all();
    }

    std::vector<RecordedRequest> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<RecordedRequest> RequestsTo(const std::string& path) {
        std::vector<RecordedRequest> found;
        // Works on the copy that Requests makes under the lock; taking the lock here as well would
        // deadlock, as the mutex is not recursive.
        for (const RecordedRequest& request : Requests()) {
            if (request.path == path) found.push_back(request);
        }
        return found;
    }
    // Waits until count requests to path have arrived (held ones included).
    bool WaitForRequests(const std::string& path, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return CountLocked(path) >= count; });
    }
    // Waits until count answers to path have been handed back.
    bool WaitForAnswers(const std::string& path, std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Indexing creates a zero entry for a path not answered yet, so it simply counts as 0.
        return changed_.wait_for(lock, timeout, [&] { return answered_[path] >= count; });
    }

private:
    // The caller must hold the mutex; the method does not take it, because the wait that calls it
    // already has it.
    std::size_t CountLocked(const std::string& path) const {
        std::size_t count = 0;
        for (const RecordedRequest& request : requests_) count += request.path == path ? 1 : 0;
        return count;
    }

    void Answer(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded{request.method, request.path, {}, {}, request.body, false};
        for (const auto& [key, value] : request.params) recorded.query += key + "=" + value + "&";
        for (const auto& [key, value] : request.headers) recorded.headers.emplace(key, value);
        std::array<std::uint8_t, crypto_sign_BYTES> signature{};
        // Downloads carry no signature: nothing to decode (and no decoder's complaint).
        recorded.signatureValid =
            recorded.HasHeader("x-ostrel-signature") &&
            Base64DecodeExact(recorded.Header("x-ostrel-signature"), signature.data(), signature.size()) &&
            crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(request.body.data()),
                                        request.body.size(), publicKey_.data()) == 0;
        std::unique_lock<std::mutex> lock(mutex_);
        requests_.push_back(recorded);
        changed_.notify_all();
        auto found = answers_.find(request.path);
        ScriptedAnswer answer = found != answers_.end() ? found->second : ScriptedAnswer{404, "not found", "text/html"};
        if (answer.hold) changed_.wait(lock, [this] { return released_; });
        response.status = answer.status;
        if (!answer.location.empty()) response.set_header("Location", answer.location);
        if (answer.endless) {
            response.set_chunked_content_provider(
                answer.contentType, [this, piece = answer.body](size_t, httplib::DataSink& sink) {
                    return !stopping_ && sink.write(piece.data(), piece.size());
                });
        } else {
            response.set_content(answer.body, answer.contentType.c_str());
        }
        ++answered_[request.path];
        changed_.notify_all();
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed_{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, ScriptedAnswer> answers_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, std::size_t> answered_;
    bool released_ = false;
    std::atomic<bool> stopping_{false};
};

}  // namespace ostrel::test
