// The HTTP client on libcurl against the loopback server: what goes out, what
// comes back, the one answer per request and the schemes it speaks.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "Services/OVBRGHttpManager.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "mac/Update/LoopbackAccountServer.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using ostrel::test::LoopbackAccountServer;
using ostrel::test::ScriptedAnswer;
using ostrel::test::TempDir;

// Collects the answers that arrive on the client's threads.
class Answers {
public:
    // The returned callback captures this, so the object must outlive every request it is handed
    // to. Response and thread id are stored under one lock, so a waiter that wakes finds both.
    OVHttpManager::ResponseCallback Callback() {
        return [this](const OVHttpResponse& response) {
            std::lock_guard<std::mutex> lock(mutex_);
            responses_.push_back(response);
            threads_.insert(std::this_thread::get_id());
            arrived_.notify_all();
        };
    }
    std::function<void()> Note() {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ++notes_;
            arrived_.notify_all();
        };
    }
    // Responses and notes count together. The condition is tested before the first sleep, so
    // answers that came before the call count as well; after 10 seconds without enough of them the
    // result is false.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, 10s, [&] { return responses_.size() + notes_ >= count; });
    }
    std::vector<OVHttpResponse> Responses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return responses_;
    }
    // Compares with the thread that calls this method, so ask from the thread that sent the
    // request.
    bool CameOnTheCallingThread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.count(std::this_thread::get_id()) > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<OVHttpResponse> responses_;
    std::set<std::thread::id> threads_;
    std::size_t notes_ = 0;
};

class HttpClientTest : public testing::Test {
protected:
    // libcurl takes its proxy from these variables, so a proxy configured on the machine could
    // divert requests meant for 127.0.0.1.
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            environment_.Set(name, std::nullopt);
        }
    }

    OVHttpResponse SendAndWait(const OVHttpRequest& request) { return SendAndWait(client_, request); }
    OVHttpResponse SendAndWait(OVHttpManager& client, const OVHttpRequest& request) {
        Answers answers;
        const std::string id = client.Send(request, answers.Callback());
        EXPECT_TRUE(answers.WaitFor(1));
        EXPECT_FALSE(answers.CameOnTheCallingThread());
        auto responses = answers.Responses();
        EXPECT_EQ(responses.size(), 1u);
        if (responses.empty()) return {};
        EXPECT_EQ(responses[0].requestId, id);
        EXPECT_FALSE(client.HasPendingCallbacks(id)) << "a completed request leaves no entry";
        return responses[0];
    }

    ostrel::test::ScopedEnvironment environment_;
    TempDir dir_;
    LoopbackAccountServer server_;
    // Declared last and therefore destroyed first: the server and the directory still exist while
    // the client shuts down.
    OVBRGHttpManager client_;
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAsGivenAndAnswersWithTheReply) {
    server_.Script("/echo", {201, "r\xC3\xA9ponse \xE2\x80\x94 bytes\x01", "Text/Plain; charset=utf-8"});
    OVHttpRequest post;
    post.url = server_.Url("/echo");
    post.method = "POST";
    post.headers["X-Extra"] = "one";
    // Three letters, two bytes for the accented one, the equals sign and two control bytes make 8,
    // the Content-Length expected below.
    post.body = std::string("caf\xC3\xA9=\x01\x02", 8);
    const OVHttpResponse reply = SendAndWait(post);
    EXPECT_EQ(reply.statusCode, 201);
    EXPECT_EQ(reply.body, "r\xC3\xA9ponse \xE2\x80\x94 bytes\x01") << "reply bytes pass unchanged";
    // The type is scripted as "Text/Plain; charset=utf-8": mimeType is lower-cased and loses its
    // parameter, while the header itself keeps its spelling.
    EXPECT_EQ(reply.mimeType, "text/plain");
    EXPECT_EQ(reply.headers.at("Content-Type"), "Text/Plain; charset=utf-8");

    OVHttpRequest get;
    get.url = server_.Url("/echo");
    // One GET brings its own zero length and the next gives none; both must arrive with the same
    // "0". Neither sets a method, which has to come out as GET.
    get.headers["Content-Length"] = "0";
    EXPECT_EQ(SendAndWait(get).statusCode, 201);
    OVHttpRequest plainGet;
    plainGet.url = server_.Url("/echo");
    EXPECT_EQ(SendAndWait(plainGet).statusCode, 201);

    // Each request was answered before the next was sent, so the indexes 0 to 2 follow the order
    // above.
    const auto requests = server_.RequestsTo("/echo");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, post.body) << "request bytes pass unchanged";
    EXPECT_EQ(requests[0].Header("Content-Length"), "8");
    EXPECT_EQ(requests[0].Header("X-Extra"), "one");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].Header("Content-Length"), "0");
    EXPECT_EQ(requests[2].Header("Content-Length"), "0") << "a GET without body still says 0";
}

TEST_F(HttpClientTest, GivenContentLengthReplacesTheComputedOne) {
    server_.Script("/length", {200, "ok", "text/plain"});
    OVHttpRequest request;
    request.url = server_.Url("/length");
    request.method = "POST";
    request.body = "abcdef";
    // Spelled in lower case on purpose: the client must recognise the header whatever its case, or
    // a second, computed length of 6 would go out beside it.
    request.headers["content-length"] = "3";
    EXPECT_EQ(SendAndWait(request).statusCode, 200);
    const auto requests = server_.RequestsTo("/length");
    ASSERT_EQ(requests.size(), 1u);
    // The recorded map tells upper from lower case, so both spellings are added up; a sum of 2
    // would mean that both lengths were sent.
    EXPECT_EQ(requests[0].headers.count("Content-Length") + requests[0].headers.count("content-length"), 1u);
    // The server reads as many bytes as the header announces: 3 of the 6 in "abcdef".
    EXPECT_EQ(requests[0].body, "abc");
}

TEST_F(HttpClientTest, FailuresAnswerMinusOneWithoutHeaders) {
    // Nothing normally listens on port 1, so the connection itself fails and no HTTP status ever
    // exists.
    OVHttpRequest refused;
    refused.url = "http://127.0.0.1:1/closed";
    OVHttpRequest fileUrl;
    fileUrl.url = "file://" + dir_.file("secret");
    // The file really exists with known text, so a client that did open it would show "private" in
    // a reply body below.
    ostrel::test::WriteWholeFile(dir_.file("secret"), "private");
    OVHttpRequest notText;
    // The byte 0xFF occurs nowhere in valid UTF-8, so this URL is not text.
    notText.url = std::string("http://127.0.0.1/\xFF");
    // A redirect may not leave http and https, nor go to http while the
    // test-only switch is off.
    server_.Script("/to-file", {302, "", "text/plain", false, "file://" + dir_.file("secret")});
    server_.Script("/to-http", {302, "", "text/plain", false, server_.Url("/target")});
    server_.Script("/target", {200, "reached", "text/plain"});
    OVHttpRequest toFile;
    toFile.url = server_.Url("/to-file");
    OVHttpRequest toHttp;
    toHttp.url = server_.Url("/to-http");
    for (const OVHttpRequest* request : {&refused, &fileUrl, &notText, &toFile, &toHttp}) {
        SCOPED_TRACE(request->url);
        const OVHttpResponse reply = SendAndWait(*request);
        EXPECT_EQ(reply.statusCode, -1);
        EXPECT_TRUE(reply.headers.empty());
        EXPECT_EQ(reply.body.find("private"), std::string::npos);
    }
    // No request arrived at the target, so the redirect was stopped before it was followed, not
    // merely hidden from the caller.
    EXPECT_TRUE(server_.RequestsTo("/target").empty());

    // Under the test-only switch the loopback redirect is followed.
    environment_.Set("OSTREL_ALLOW_LOOPBACK_HTTP", "1");
    EXPECT_EQ(SendAndWait(toHttp).body, "reached");
}

TEST_F(HttpClientTest, EveryKindOfRequestGetsItsOneAnswer) {
    // Status 500 and a comment inside the JSON: the callback must still report it as parsed, since
    // success here depends on the body and not on the status. GetText differs: a 404 gives false,
    // yet the body is passed along.
    server_.Script("/json", {500, "{\"a\": 1 /* note */}", "application/json"});
    server_.Script("/text", {404, "missing page", "text/html"});
    server_.Script("/file", {200, "file body", "application/octet-stream"});
    server_.Script("/bad-json", {200, "{oops", "application/json"});

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
    // The callbacks run on the client's threads and share this list, hence the lock around each
    // entry.
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(what);
        changed.notify_all();
    };
    const std::string jsonId = client_.GetJson(server_.Url("/json"), [&](bool parsed, const Json::Value& value) {
        note(std::string("json ") + (parsed ? "parsed " : "failed ") + std::to_string(value["a"].asInt()));
    });
    client_.GetJson(server_.Url("/bad-json"), [&](bool parsed, const Json::Value&) {
        note(std::string("bad ") + (parsed ? "parsed" : "failed"));
    });
    client_.GetText(server_.Url("/text"), [&](bool ok, const std::string& body) {
        note(std::string("text ") + (ok ? "ok " : "failed ") + body);
    });
    client_.Download(server_.Url("/file"), dir_.file("got"), [&](bool ok) { note(ok ? "file ok" : "file failed"); },
                     {});
    client_.Download(server_.Url("/text"), dir_.file("error-page"),
                     [&](bool ok) { note(ok ? "404 ok" : "404 failed"); }, {});
    client_.PostJson(server_.Url("/json"), Json::Value("x"),
                     [&](bool parsed, const Json::Value&) { note(parsed ? "post parsed" : "post failed"); });
    // No callback: sent all the same, answered by nobody.
    client_.Send(OVHttpRequest{server_.Url("/text"), "GET", {}, ""}, {});

    // Seven requests go out but six entries are awaited, because the last one has no callback to
    // make an entry.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return seen.size() == 6; }));
    // Answers may come in any order, so they are compared as a set. With the size fixed at 6, a
    // repeated answer would leave the set one short and fail the comparison.
    std::set<std::string> got(seen.begin(), seen.end());
    EXPECT_EQ(got, (std::set<std::string>{"json parsed 1", "bad failed", "text failed missing page", "file ok",
                                          "404 failed", "post parsed"}));
    // note takes this mutex, so holding it any longer would block a callback that still ran, even
    // one run from HandleResponse on this very thread.
    lock.unlock();
    EXPECT_EQ(ostrel::test::ReadWholeFile(dir_.file("got")), "file body");
    EXPECT_FALSE(ostrel::test::FileExists(dir_.file("error-page"))) << "no error page becomes a file";
    // GetText, the second Download and the Send without a callback make three. The last can only
    // be seen here, at the server.
    ASSERT_TRUE(server_.WaitForRequests("/text", 3));
    const auto posts = server_.RequestsTo("/json");
    ASSERT_EQ(posts.size(), 2u);
    // The GET and the POST to this path may arrive in either order, so the POST is picked by its
    // method.
    const auto& post = posts[0].method == "POST" ? posts[0] : posts[1];
    // The JSON string with its quotes, ended by the writer's newline: four bytes.
    EXPECT_EQ(post.body, "\"x\"\n");
    EXPECT_EQ(post.Header("Content-Type"), "application/jsonrequest");
    EXPECT_EQ(post.Header("Content-Encoding"), "identity");

    // A second completion of a finished request runs nothing.
    client_.HandleResponse(jsonId, 200, "", {}, "{}");
    EXPECT_EQ(seen.size(), 6u);
}

// A reply longer than the client's bound, one without end, and one that
// does not come within the deadline fail, and hand on nothing of what came.
TEST_F(HttpClientTest, RepliesPastTheBoundOrTheDeadlineFail) {
    constexpr std::size_t kBound = 64 * 1024;
    OVBRGHttpManager bounded(HttpClientLimits{kBound, 1s});
    server_.Script("/at-bound", {200, std::string(kBound, 'x'), "text/plain"});
    server_.Script("/past-bound", {200, std::string(kBound + 1, 'x'), "text/plain"});
    server_.Script("/endless", ScriptedAnswer::Endless(std::string(4096, 'x')));
    server_.Script("/late", {200, "too late", "text/plain", true});
    EXPECT_EQ(SendAndWait(bounded, OVHttpRequest{server_.Url("/at-bound"), "GET", {}, ""}).body.size(), kBound);
    for (const char* path : {"/past-bound", "/endless", "/late"}) {
        SCOPED_TRACE(path);
        const OVHttpResponse reply = SendAndWait(bounded, OVHttpRequest{server_.Url(path), "GET", {}, ""});
        EXPECT_EQ(reply.statusCode, -1);
        EXPECT_TRUE(reply.body.empty());
    }
}

TEST_F(HttpClientTest, CancelledRequestEndsWithMinusOneAndIdsDiffer) {
    // The fourth value holds the answer back until Release, which here comes only from the
    // server's destructor. Within the test, then, this request can end only through the cancel.
    server_.Script("/held", {200, "late", "text/plain", true});
    Answers answers;
    const std::string first = client_.Send(OVHttpRequest{server_.Url("/held"), "GET", {}, ""}, answers.Callback());
    const std::string second = client_.Send(OVHttpRequest{"http://127.0.0.1:1/", "GET", {}, ""}, answers.Callback());
    EXPECT_NE(first, second);
    // Waiting for the arrival makes sure that the cancel hits a request under way and not one
    // still to be started.
    ASSERT_TRUE(server_.WaitForRequests("/held", 1));
    client_.CancelRequest(first);
    // One answer comes from the cancelled request and one from the refused connection; both carry
    // -1.
    ASSERT_TRUE(answers.WaitFor(2));
    for (const OVHttpResponse& response : answers.Responses()) EXPECT_EQ(response.statusCode, -1);
}

TEST(HttpManagerDispatch, CancelledIdsAreDroppedAndProgressReachesItsCallback) {
    // Stands in for the transport and just notes the ids, so the base class's bookkeeping can be
    // driven by hand without a network or a second thread.
    struct Recording : OVHttpManager {
        void CancelRequest(const std::string&) override {}
        void SendRequest(const std::string& id, const OVHttpRequest&) override { sent.push_back(id); }
        void DownloadRequest(const std::string& id, const OVHttpRequest&, const std::string&) override {
            sent.push_back(id);
        }
        // The id goes in twice so that the final count of 0 proves that every copy is removed, not
        // only the first.
        void Cancel(const std::string& id) {
            std::lock_guard<std::mutex> lock(mapsMutex);
            cancelledRequestIds.push_back(id);
            cancelledRequestIds.push_back(id);
        }
        std::size_t CancelledCount() {
            std::lock_guard<std::mutex> lock(mapsMutex);
            return cancelledRequestIds.size();
        }
        std::vector<std::string> sent;
    } manager;
    int calls = 0;
    std::vector<int> progress;
    const std::string id = manager.Download(
        "https://x/y", "/nowhere", [&](bool) { ++calls; }, [&](std::int32_t value) { progress.push_back(value); });
    ASSERT_EQ(manager.sent, std::vector<std::string>{id});
    manager.ReportProgress(id, 40);
    // An id without an entry is ignored, so the list below holds 40 and no 1.
    manager.ReportProgress("other", 1);
    EXPECT_EQ(progress, std::vector<int>{40});
    manager.Cancel(id);
    // The request was cancelled first, so its completion must not run the callback, but must still
    // clear both the callback entries and the cancelled ids.
    manager.HandleResponse(id, 200, "", {}, "");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(manager.CancelledCount(), 0u);
    EXPECT_FALSE(manager.HasPendingCallbacks(id));
}

}  // namespace
