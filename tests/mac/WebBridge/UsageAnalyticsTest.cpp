// Usage events from the page reach the two analytics services, here a
// loopback stub that records every request, in their exact form; without
// the settings nothing is sent.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "BridgeFixture.h"
#include "kit/UserDefaults.h"
#include "mac/Foundation/ScopedEnvironment.h"

namespace bridge_test {
namespace {

const char kMeasurementId[] = "G-TESTTEST00";
const char kApiSecret[] = "testsecret000000000000";
const char kApiKey[] = "0123456789abcdef0123456789abcdef";

// One request as it arrived. The target includes the query, and the length is kept as the header's
// text so it can be compared with the real size of the body.
struct Recorded {
    std::string target;
    std::string contentType;
    std::string contentLength;
    std::string body;
};

// An HTTP peer on 127.0.0.1 that answers every POST and writes it down.
class AnalyticsStub {
public:
    AnalyticsStub() {
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                // The handler runs on the server's threads while the test reads the list from its
                // own.
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back({request.target, request.get_header_value("Content-Type"),
                                     request.get_header_value("Content-Length"), request.body});
            }
            arrived_.notify_all();
            response.status = 500;  // the answer is never read
        });
        // The port is bound before the thread starts, so Url has its number from then on. The
        // constructor then waits until the server runs, so a stop in the destructor meets a
        // running server.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~AnalyticsStub() {
        // Stopping makes listen_after_bind return, without which the join would wait forever.
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The first count requests, once they are in (or what came within a generous time).
    std::vector<Recorded> WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested under the lock before any waiting, so requests that came earlier
        // count. After a timeout the shorter list is returned and the test fails on its comparison
        // instead of hanging.
        arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return received_.size() >= count; });
        // A copy of the whole list, which can be longer than count if more had arrived by then.
        return received_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Recorded> received_;
};

// Points the settings of both services at one stub, which tells them apart by path. The stub is a
// member, so its port is known by the time SetUp builds the addresses, and it is declared before
// env_, so it outlives it.
class UsageAnalyticsTest : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        Configure(true, true);
    }

    // Turns each service's settings on or off as a group. It can be called again within a test,
    // and the messages posted afterwards must follow the new settings.
    void Configure(bool ga4, bool amplitude) {
        // The explicit optional is needed because a string and nullopt have no common type for the
        // conditional.
        env_.Set("OSTREL_GA4_COLLECTION_URL", ga4 ? std::optional<std::string>(stub.Url("/mp/collect")) : std::nullopt);
        env_.Set("OSTREL_GA4_MEASUREMENT_ID", ga4 ? std::optional<std::string>(kMeasurementId) : std::nullopt);
        env_.Set("OSTREL_GA4_API_SECRET", ga4 ? std::optional<std::string>(kApiSecret) : std::nullopt);
        env_.Set("OSTREL_AMPLITUDE_URL", amplitude ? std::optional<std::string>(stub.Url("/2/httpapi")) : std::nullopt);
        env_.Set("OSTREL_AMPLITUDE_API_KEY", amplitude ? std::optional<std::string>(kApiKey) : std::nullopt);
    }
    // No value removes the key, while an empty text is stored as such; the handler must treat the
    // two differently.
    static void SetUserId(const std::optional<std::string>& id) {
        if (id) {
            kit::UserDefaults::standard()->setString(*id, "analyticsUserId");
        } else {
            kit::UserDefaults::standard()->removeObjectForKey("analyticsUserId");
        }
    }
    // A message with its fields, each given as JSON.
    void Track(const std::string& name, const std::string& fields) {
        // The comma is added only when there are fields, so a message without any is still valid
        // JSON: Track("X", "") posts {"msg":"nativeBroadcast:X"}.
        Post(R"({"msg":"nativeBroadcast:)" + name + "\"" + (fields.empty() ? "" : "," + fields) + "}");
    }
    // Turns JSON into a JSON string literal, since the page sends its parameters and events as
    // text: {"a":1} becomes "{\"a\":1}".
    static std::string Quoted(const std::string& json) { return Compact(Json::Value(json)); }

    static std::vector<std::string> Bodies(const std::vector<Recorded>& requests) {
        std::vector<std::string> bodies;
        for (const Recorded& r : requests) bodies.push_back(r.body);
        return bodies;
    }

    AnalyticsStub stub;

private:
    ostrel::test::ScopedEnvironment env_;
};

// The parameters are given as b, a and must leave as a, b. The body is compared as text, so the
// order of members counts at every level.
TEST_F(UsageAnalyticsTest, OneEventGoesToTheCollectionAddressWithSortedMembers) {
    SetUserId("user-7");
    Track("TRACK_EVENT_GA4", R"("name":"open_file","parameters":)" + Quoted(R"({"b":2,"a":"x"})"));
    const std::vector<Recorded> requests = stub.WaitFor(1);
    ASSERT_EQ(requests.size(), 1u);
    const Recorded& r = requests[0];
    // The identifier and the secret travel in the query, not in the body.
    EXPECT_EQ(r.target, std::string("/mp/collect?measurement_id=") + kMeasurementId + "&api_secret=" + kApiSecret);
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_EQ(r.contentLength, std::to_string(r.body.size()));
    EXPECT_EQ(r.body, R"({"client_id":"testcid3","events":[{"name":"open_file","params":{"a":"x","b":2}}],"user_id":"user-7"})");
    // Neither the secret nor the key is ever logged.
    for (const std::string& line : LogLines()) {
        EXPECT_EQ(line.find(kApiSecret), std::string::npos) << line;
    }
}

// A null name suppresses the event, but a missing name still sends it, only without "name".
// Parameters that are absent, null, no text, cut short or not a JSON object leave "params" out and
// keep the event.
TEST_F(UsageAnalyticsTest, MalformedSingleEventsDegradeAndANullNameSendsNothing) {
    SetUserId(std::nullopt);
    Track("TRACK_EVENT_GA4", R"("name":null,"parameters":"{}")");  // nothing
    Track("TRACK_EVENT_GA4", R"("parameters":"{\"k\":[1]}")");
    Track("TRACK_EVENT_GA4", R"("name":"e","parameters":"{\"k\":")");
    Track("TRACK_EVENT_GA4", R"("name":"e","parameters":null)");
    Track("TRACK_EVENT_GA4", R"("name":"e","parameters":{"not":"text"})");
    // "5" is valid JSON but no object, so it is dropped like the broken text.
    Track("TRACK_EVENT_GA4", R"("name":"e","parameters":"5")");
    Track("TRACK_EVENT", R"("name":"ignored")");  // nothing
    Track("TRACK_EVENT_GA4", R"("name":"last")");
    // Six bodies for eight messages. A request from either message marked as nothing would push
    // the later bodies out of place.
    const std::vector<std::string> expected = {
        R"({"client_id":"testcid3","events":[{"params":{"k":[1]}}]})",
        R"({"client_id":"testcid3","events":[{"name":"e"}]})",
        R"({"client_id":"testcid3","events":[{"name":"e"}]})",
        R"({"client_id":"testcid3","events":[{"name":"e"}]})",
        R"({"client_id":"testcid3","events":[{"name":"e"}]})",
        R"({"client_id":"testcid3","events":[{"name":"last"}]})",
    };
    // Requests go out one after the other, so the last one closes the list.
    EXPECT_EQ(Bodies(stub.WaitFor(expected.size())), expected);
}

TEST_F(UsageAnalyticsTest, ABatchGoesToGa4UnchangedAndToAmplitudePrepared) {
    SetUserId("user-7");
    // This identifier reaches Amplitude as device_id; the client_id of GA4 stays "testcid3".
    handler->setUniqueClientId("client-1");
    // Four cases in one batch: an event with the page's own identifiers, one with an empty name, a
    // number instead of an event, and one that already has an event_type.
    const std::string events =
        R"([{"name":"a","parameters":{"k":1},"user_id":"page","device_id":"page","time":5},)"
        R"({"name":"","parameters":{"p":true}},7,{"event_type":"kept"}])";
    Track("TRACK_EVENTS_GA4", R"("events":)" + Quoted(events));
    const std::vector<Recorded> requests = stub.WaitFor(2);
    ASSERT_EQ(requests.size(), 2u);
    // rfind with start 0 can match at the beginning only, so this is a prefix test. The GA4
    // request goes out before the Amplitude one.
    EXPECT_EQ(requests[0].target.rfind("/mp/collect?", 0), 0u);
    // GA4 gets all four entries, the 7 included; only the order of members changes, and the stored
    // user identifier is added beside the list.
    EXPECT_EQ(requests[0].body,
              R"({"client_id":"testcid3","events":[{"device_id":"page","name":"a","parameters":{"k":1},"time":5,)"
              R"("user_id":"page"},{"name":"","parameters":{"p":true}},7,{"event_type":"kept"}],"user_id":"user-7"})");
    EXPECT_EQ(requests[1].target, "/2/httpapi");
    EXPECT_EQ(requests[1].contentType, "application/json");
    EXPECT_EQ(requests[1].contentLength, std::to_string(requests[1].body.size()));
    // For Amplitude the 7 is dropped, a non-empty name is copied to event_type, parameters are
    // copied to event_properties, and both identifiers replace the page's. The empty name gives no
    // event_type, and an event_type already there stays.
    EXPECT_EQ(requests[1].body,
              std::string(R"({"api_key":")") + kApiKey +
                  R"(","events":[{"device_id":"client-1","event_properties":{"k":1},"event_type":"a","name":"a",)"
                  R"("parameters":{"k":1},"time":5,"user_id":"user-7"},)"
                  R"({"device_id":"client-1","event_properties":{"p":true},"name":"","parameters":{"p":true},)"
                  R"("user_id":"user-7"},{"device_id":"client-1","event_type":"kept","user_id":"user-7"}]})");
}

TEST_F(UsageAnalyticsTest, TheUserIdentifierIsLeftOutOrLeftAlone) {
    const std::string events = Quoted(R"([{"name":"a","user_id":"page","device_id":"page"}])");
    // No stored identifier: none in GA4, and the page's own goes too; no client identifier either.
    SetUserId(std::nullopt);
    // With no client identifier the page's device_id is removed as well and nothing takes its
    // place. This holds for the rest of the test.
    handler->setUniqueClientId(std::nullopt);
    Track("TRACK_EVENTS_GA4", R"("events":)" + events);
    // An empty stored identifier: sent empty to GA4, the page's own kept for Amplitude.
    SetUserId("");
    Track("TRACK_EVENTS_GA4", R"("events":)" + events);
    // Events that are no JSON list: no GA4 "events", an empty Amplitude list.
    Track("TRACK_EVENTS_GA4", R"("events":"[{")");
    // No "events" member at all must give the same two bodies as the cut-off list before it.
    Track("TRACK_EVENTS_GA4", "");
    // The common start of the Amplitude bodies, up to where the list begins; each expected text
    // adds the list and the closing brace.
    const std::string amplitude = std::string(R"({"api_key":")") + kApiKey + R"(","events":)";
    // Four messages make eight bodies, in pairs of GA4 first and Amplitude second.
    const std::vector<std::string> expected = {
        R"({"client_id":"testcid3","events":[{"device_id":"page","name":"a","user_id":"page"}]})",
        amplitude + R"([{"event_type":"a","name":"a"}]})",
        R"({"client_id":"testcid3","events":[{"device_id":"page","name":"a","user_id":"page"}],"user_id":""})",
        amplitude + R"([{"event_type":"a","name":"a","user_id":"page"}]})",
        R"({"client_id":"testcid3","user_id":""})",
        amplitude + "[]}",
        R"({"client_id":"testcid3","user_id":""})",
        amplitude + "[]}",
    };
    EXPECT_EQ(Bodies(stub.WaitFor(expected.size())), expected);
}

TEST_F(UsageAnalyticsTest, WithoutItsSettingsAServiceIsSentNothing) {
    SetUserId("user-7");
    // Whatever these two messages sent would stand at the head of the list checked at the end.
    Configure(false, false);
    Track("TRACK_EVENT_GA4", R"("name":"unsent")");
    Track("TRACK_EVENTS_GA4", R"("events":"[{\"name\":\"unsent\"}]")");
    // GA4 alone: the batch goes there only.
    Configure(true, false);
    // An empty list is still a list: GA4 gets "events":[] here, whereas text that is no list
    // leaves the member out.
    Track("TRACK_EVENTS_GA4", R"("events":"[]")");
    // Amplitude alone.
    Configure(false, true);
    // Single events go to GA4 alone, so with only Amplitude set this one is not sent anywhere.
    Track("TRACK_EVENT_GA4", R"("name":"unsent")");
    Track("TRACK_EVENTS_GA4", R"("events":"[]")");
    const std::vector<std::string> expected = {
        R"({"client_id":"testcid3","events":[],"user_id":"user-7"})",
        std::string(R"({"api_key":")") + kApiKey + R"(","events":[]})",
    };
    const std::vector<Recorded> requests = stub.WaitFor(expected.size());
    EXPECT_EQ(Bodies(requests), expected);
}

}  // namespace
}  // namespace bridge_test
