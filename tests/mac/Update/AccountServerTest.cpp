// Signed form POSTs to the account server, the news feed and the
// file-created analytics post, against the loopback server.
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "Bridges/ServerBridge.h"
#include "Update/ServiceUrls.h"
#include "mac/Update/UpdateFixture.h"

namespace {

using ostrel::test::UpdateTest;
using namespace std::chrono_literals;

// Turns the callback of PostToServer into a plain return value, so a test can script an answer,
// post, and compare body and error in order.
class AccountServerTest : public UpdateTest {
protected:
    struct Reply {
        std::string body;
        std::string error;
    };
    // Posts and waits for the one reply.
    Reply Post(const std::string& path, const std::string& body) {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<Reply> reply;
        // The mutex is not held during this call, so a callback that runs before PostToServer
        // returns cannot deadlock.
        EXPECT_TRUE(PostToServer(path, body, [&](const std::string& b, const std::string& e) {
            std::lock_guard<std::mutex> lock(mutex);
            reply = Reply{b, e};
            arrived.notify_all();
        }));
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before waiting, so a reply that has already arrived is not
        // missed.
        EXPECT_TRUE(arrived.wait_for(lock, 10s, [&] { return reply.has_value(); }));
        // After a timeout both texts are empty, which looks like a successful empty answer. The
        // failed expectation above is what tells the two apart.
        return reply.value_or(Reply{});
    }
};

TEST_F(AccountServerTest, PostIsSignedOverItsExactBytesAndMapsTheStatus) {
    // The body is handed over whatever the status. Only the error text differs: empty for 200, a
    // maintenance text for 503, and for 404 a general text that names the code.
    const struct {
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {200, "{\"ok\":true}", ""},
        {503, "down", "Our server is currently undergoing maintenance. Please try again later."},
        {404, "<html>missing</html>",
         "We're having trouble communicating with our server. Check your internet connection, or try this again "
         "later. (Error code 404)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server_.Script("/update/checkForUpdate", {c.status, c.body});
        const Reply reply = Post("/update/checkForUpdate", "operatingSystem=Linux 6.1.0&platform=desktop");
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.error, c.error);
    }
    const auto requests = server_.RequestsTo("/update/checkForUpdate");
    // One request for each case: an answer of 503 or 404 is not tried again.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_TRUE(request.signatureValid);
        // Sixty-four bytes take 88 characters in Base64: 22 groups of four, the last one padded.
        EXPECT_EQ(request.Header("x-ostrel-signature").size(), 88u);
        EXPECT_EQ(request.Header("User-Agent"), "OstrelSendral/3.0");
        // The space in the body goes out as it is. PostToServer does no form encoding, so a caller
        // must encode its values before building the body.
        EXPECT_EQ(request.body, "operatingSystem=Linux 6.1.0&platform=desktop") << "sent unencoded";
        EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
    }

    // An empty body is signed too.
    server_.Script("/empty", {200, ""});
    EXPECT_EQ(Post("/empty", "").error, "");
    ASSERT_EQ(server_.RequestsTo("/empty").size(), 1u);
    EXPECT_TRUE(server_.RequestsTo("/empty")[0].signatureValid);
}

TEST_F(AccountServerTest, UnusableSigningKeySendsAnEmptySignatureAndTransportFailureIsMinusOne) {
    // Valid Base64, but it decodes to 31 bytes, one short of a 32-byte key. The request is sent
    // all the same, and the scripted 200 gives no error.
    settings_.requestSigningKey = Base64EncodeString(std::string(31, 'k'));
    server_.Script("/update/checkForUpdate", {200, "{}"});
    EXPECT_EQ(Post("/update/checkForUpdate", "a=b").error, "");
    const auto requests = server_.RequestsTo("/update/checkForUpdate");
    ASSERT_EQ(requests.size(), 1u);
    // It goes out with an empty signature (which the loopback server's
    // parser does not keep as a field).
    EXPECT_EQ(requests[0].Header("x-ostrel-signature"), "");
    EXPECT_FALSE(requests[0].signatureValid);

    // Nothing is expected to listen on port 1, so the connection fails before there is any status,
    // and -1 takes its place in the text.
    settings_.accountServerUrl = "http://127.0.0.1:1";
    const Reply down = Post("/update/checkForUpdate", "a=b");
    EXPECT_EQ(down.body, "");
    EXPECT_NE(down.error.find("(Error code -1)"), std::string::npos);
}

TEST_F(AccountServerTest, NoRequestGoesToAnAddressThatIsNotHttpsOrLoopbackUnderTheSwitch) {
    const struct {
        const char* url;
        bool loopbackSwitch;
        bool allowed;
    } cases[] = {
        {"https://accounts.example.com", false, true},
        {"HTTPS://accounts.example.com:8443", false, true},
        {"http://accounts.example.com", true, false},
        {"http://127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080", true, true},
        {"http://127.0.0.1", true, true},
        {"http://127.0.0.1.example.com", true, false},
        {"http://127.0.0.1@evil.example", true, false},
        {"https://user@accounts.example.com", false, false},
        {"http://localhost:8080", true, false},
        {"file:///etc/passwd", true, false},
        {"ftp://example.com", true, false},
        {"https://", false, false},
        {"https://a.example/x y", false, false},
        {"", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAllowedServiceUrl(c.url, c.loopbackSwitch), c.allowed) << c.url << " switch " << c.loopbackSwitch;
    }
    EXPECT_EQ(ServiceUrlHost("https://www.example.com:443/path"), "www.example.com");

    // The loopback server speaks plain http, so without the switch its own address is refused. The
    // call answers false, and the callback must then never run.
    settings_.allowLoopbackHttp = false;
    EXPECT_FALSE(PostToServer("/update/checkForUpdate", "x", [](const std::string&, const std::string&) {
        ADD_FAILURE() << "no answer without a request";
    }));
    settings_.accountServerUrl.clear();
    EXPECT_FALSE(PostToServer("/update/checkForUpdate", "x", {}));
    // Covers the whole test: neither the refused address nor the empty one let a request through.
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(AccountServerTest, NewsFeedBytesArriveUnchangedOncePerRequestWhateverTheStatus) {
    const std::string feed = "<rss><title>Caf\xC3\xA9 \xE2\x80\x94 news</title></rss>";
    server_.Script("/tag/product-updates/rss/", {200, feed, "application/rss+xml"});
    ServerBridge::initiateRetrieveWebsiteUpdates();
    // Waits for the first answer before the script changes; otherwise the first request could be
    // given the second reply.
    ASSERT_TRUE(WaitUntil([this] { return Count(kShowWebsiteUpdatesNotification) == 1; }));
    server_.Script("/tag/product-updates/rss/", {500, "<html>error</html>", "text/html"});
    ServerBridge::initiateRetrieveWebsiteUpdates();
    ASSERT_TRUE(WaitUntil([this] { return Count(kShowWebsiteUpdatesNotification) == 2; }));
    // Without a usable web site the page still gets its (empty) answer.
    settings_.webSiteUrl = "http://example.com";
    ServerBridge::initiateRetrieveWebsiteUpdates();
    // Counted without waiting: with no request to make, the empty answer is posted before the call
    // returns.
    ASSERT_EQ(Count(kShowWebsiteUpdatesNotification), 3u);

    std::vector<std::string> responses;
    for (const auto& posted : Notifications()) {
        ASSERT_TRUE(posted.payload.isMember("response"));
        responses.push_back(posted.payload["response"].asString());
    }
    EXPECT_EQ(responses, (std::vector<std::string>{feed, "<html>error</html>", ""}));
    const auto requests = server_.RequestsTo("/tag/product-updates/rss/");
    // Three calls but two requests, since the third had no usable address.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("User-Agent"), "OstrelSendral/3.0");
    // The feed is a plain GET, and only the posts to the account server carry a signature.
    EXPECT_FALSE(requests[0].HasHeader("x-ostrel-signature"));
}

TEST_F(AccountServerTest, AnalyticsIdIsSentAsItIsOrPercentEncodedWhenItCouldAddFields) {
    server_.Script("/user/sendFileCreatedAnalytics", {500, "ignored"});
    // Letters, digits and - . _ ~ stay as they are; other bytes are encoded one by one. The é is
    // two bytes in UTF-8 and becomes %C3%A9, a space becomes %20 and a plus %2B. A missing id
    // sends the same body as an empty one.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"U-1a.b_c~Z9", "analyticsUserId=U-1a.b_c~Z9"},
        {"a&b=c", "analyticsUserId=a%26b%3Dc"},
        {"caf\xC3\xA9 1+", "analyticsUserId=caf%C3%A9%201%2B"},
        {"", "analyticsUserId="},
        {std::nullopt, "analyticsUserId="},
    };
    for (const auto& c : cases) ServerBridge::sendFileCreatedAnalytics(c.first);
    ASSERT_TRUE(server_.WaitForAnswers("/user/sendFileCreatedAnalytics", std::size(cases)));
    // The posts run side by side and may arrive in any order, and two of the bodies are equal, so
    // they are compared as a multiset.
    std::multiset<std::string> bodies;
    for (const auto& request : server_.RequestsTo("/user/sendFileCreatedAnalytics")) {
        EXPECT_TRUE(request.signatureValid);
        bodies.insert(request.body);
    }
    std::multiset<std::string> expected;
    for (const auto& c : cases) expected.insert(c.second);
    EXPECT_EQ(bodies, expected);
    // The server having answered does not mean the client has handled the answer. Without this
    // wait a late notification could slip past the check below.
    WaitUntil([] { return gHttpManager->PendingResponseCount() == 0; });
    EXPECT_TRUE(Notifications().empty()) << "the analytics post reports nothing";
}

}  // namespace
