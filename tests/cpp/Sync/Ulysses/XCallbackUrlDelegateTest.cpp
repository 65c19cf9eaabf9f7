// The x-callback-url client over a fake platform: what it opens, how answers
// find their handlers, and what frees a slot.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sync/Ulysses/OVXCallbackUrlDelegate.h"
#include "support/GccFalsePositives.h"

namespace {

// The four protected overrides are the client's only ways out here: opened URLs, timers and posted
// tasks are stored, and nothing runs until a test calls fireTimer or runPosted. So no test waits
// for real time.
class FakeClient : public OVXCallbackUrlDelegate {
public:
    std::vector<std::string> opened;
    // Holds running timers only, since firing and stopping both erase. Ids rise, so begin() is the
    // oldest timer still running.
    std::map<TimerId, std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    std::deque<std::function<void()>> posted;

    void runPosted() {
        while (!posted.empty()) {
            // The task is moved out and popped before it runs, so it may post further tasks; those
            // join the back and run in this same loop.
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
    void fireTimer(TimerId id) {
        // The entry leaves the map before the task runs, because the task may start or stop timers
        // itself, and erasing the entry would destroy a function that is still executing. An id
        // that isn't running makes at() throw.
        auto task = std::move(timers.at(id).second);
        timers.erase(id);
        task();
    }

protected:
    void OpenUrl(const std::string& url) override { opened.push_back(url); }
    TimerId StartTimer(std::chrono::milliseconds delay, std::function<void()> task) override {
        // The increment comes first, so the first id is 1 and 0 is never handed out.
        timers[++lastTimer_] = {delay, std::move(task)};
        return lastTimer_;
    }
    // Erasing an unknown id does nothing, so a timer that has already fired may be stopped again.
    void StopTimer(TimerId timer) override { timers.erase(timer); }
    void PostToMainThread(std::function<void()> task) override { posted.push_back(std::move(task)); }

private:
    TimerId lastTimer_ = 0;
};

// Keeps copies of a handler's arguments, so they can be checked after the call that passed them
// has returned.
struct Answer {
    std::string id;
    bool success = false;
    OVXCallbackParameters parameters;
};

// A handler that records every call into answers.
OVXCallbackResponseHandler Recorder(std::vector<Answer>& answers) {
    // The vector is captured by reference and must still exist whenever the handler runs.
    return [&answers](const std::string& id, bool success, const OVXCallbackParameters& parameters) {
        answers.push_back({id, success, parameters});
    };
}

// Identifiers consist of hex digits and hyphens, so the hyphen is the only character that needs
// replacing: "AB-12" becomes "AB%2D12".
std::string Encoded(const std::string& id) { return std::regex_replace(id, std::regex("-"), "%2D"); }

// The key, compared with case, picks the encoding: "X1-b" keeps its hyphen under "id" but becomes
// "X1%2Db" under "ID" or "ids". An empty value still yields "text=".
TEST(XCallbackUrlDelegate, BuildsRequestUrlsWithEncodedValuesAndTheCallbacksLast) {
    struct Case {
        OVXCallbackUrlDelegate::Params params;
        // Each pair ends in "&" and an empty list leaves a bare "?", so "x-success" can follow
        // directly in every case.
        std::string expectedQuery;  // up to "x-success"
    };
    const std::vector<Case> cases = {
        {{}, "?"},
        {{{"id", "X1-b"}, {"name", "A B"}}, "?id=X1-b&name=A%20B&"},
        {{{"group", "a&b=c"}, {"sheet", "s_1.~"}}, "?group=a%26b%3Dc&sheet=s_1.~&"},
        {{{"ID", "X1-b"}, {"ids", "X1-b"}, {"text", ""}}, "?ID=X1%2Db&ids=X1%2Db&text=&"},
        {{{"title", "Caf\xC3\xA9"}}, "?title=Caf%C3%A9&"},
    };
    for (const Case& c : cases) {
        FakeClient client;
        const std::string id = client.SendRequest("ulysses", "get-item", c.params, {});
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
        ASSERT_EQ(client.opened.size(), 1u);
        // Each callback address is itself a query value, so all of it is percent-encoded,
        // including the hyphens of its host and of the identifier.
        EXPECT_EQ(client.opened[0], "ulysses://x-callback-url/get-item" + c.expectedQuery +
                                        "x-success=marrowvale%3A%2F%2Fx%2Dcallback%2Durl%2F" + Encoded(id) +
                                        "%2Fsuccess&x-error=marrowvale%3A%2F%2Fx%2Dcallback%2Durl%2F" + Encoded(id) +
                                        "%2Ferror");
        // OpenUrlFailed is handed nothing but a URL, so the identifier has to be recoverable from
        // the request itself.
        EXPECT_EQ(OVXCallbackUrlDelegate::RequestIdOfUrl(client.opened[0]), id);
    }
}

// Only the first non-empty piece after the identifier decides the outcome. It is compared without
// regard to case, and anything but "success" counts as failure. In "//success/extra" the empty
// piece is skipped and "extra" ignored.
TEST(XCallbackUrlDelegate, ReadsTheOutcomeAndParametersOfAnAnswer) {
    struct Case {
        std::string tail;  // after the identifier
        bool success;
        // For a repeated key the last value wins, a key without "=" gets an empty value, "+" stays
        // a plus, and an incomplete escape such as "%4" is kept as text.
        OVXCallbackParameters parameters;
    };
    const std::vector<Case> cases = {
        {"/success", true, {}},
        {"/SUCCESS?apiVersion=2", true, {{"apiVersion", "2"}}},
        {"/error?errorCode=4&errorMessage=Denied", false, {{"errorCode", "4"}, {"errorMessage", "Denied"}}},
        {"/whatever", false, {}},
        {"/success?a=1&a=2&flag&x=%41&y=a+b&z=%4", true,
         {{"a", "2"}, {"flag", ""}, {"x", "A"}, {"y", "a+b"}, {"z", "%4"}}},
        {"//success/extra?k=%2Fv", true, {{"k", "/v"}}},
    };
    for (const Case& c : cases) {
        FakeClient client;
        std::vector<Answer> answers;
        const std::string id = client.SendRequest("ulysses", "get-version", {}, Recorder(answers));
        client.ReceiveResponse("marrowvale://x-callback-url/" + id + c.tail);
        ASSERT_EQ(answers.size(), 1u) << c.tail;
        EXPECT_EQ(answers[0].id, id);
        EXPECT_EQ(answers[0].success, c.success) << c.tail;
        EXPECT_EQ(answers[0].parameters, c.parameters) << c.tail;
        EXPECT_EQ(client.PendingCount(), 0u);
        EXPECT_TRUE(client.timers.empty()) << "an answered request keeps no timer";
    }
}

// None of the seven URLs in the list may use up the request. That it survived is shown by
// IsPending and then by the genuine answer, which still reaches the handler.
TEST(XCallbackUrlDelegate, IgnoresForgedRepeatedAndMalformedAnswers) {
    FakeClient client;
    std::vector<Answer> answers;
    const std::string id = client.SendRequest("ulysses", "get-version", {}, Recorder(answers));
    for (const std::string& url : {
             std::string("marrowvale://x-callback-url/") + id,               // two pieces
             std::string("other://x-callback-url/") + id + "/success",       // not our scheme
             std::string("marrowvale://elsewhere/") + id + "/success",       // not the callback host
             std::string("xmarrowvale://x-callback-url/") + id + "/success",  // prefix not at the start
             std::string("marrow"),                                          // shorter than the prefix
             std::string(""),
             std::string("marrowvale://x-callback-url/NOT-PENDING/success"),
         }) {
        client.ReceiveResponse(url);
    }
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(client.IsPending(id));

    client.ReceiveResponse("MarrowVale://x-callback-url/" + id + "/success");  // the scheme in any case
    // The first answer removed the request, so this one finds no handler and the count stays at
    // one.
    client.ReceiveResponse("marrowvale://x-callback-url/" + id + "/success");  // a second answer
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].success);
}

TEST(XCallbackUrlDelegate, KeepsTenPendingAndStartsTheNextAsAnswersArrive) {
    FakeClient client;
    std::vector<Answer> answers;
    std::vector<std::string> ids;
    for (int i = 0; i < 11; ++i) {
        // A false positive of GCC 12 (support/GccFalsePositives.h).
        OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
        ids.push_back(client.SendRequest("ulysses", "read-sheet", {{"id", "s" + std::to_string(i)}}, Recorder(answers)));
        OSTREL_GCC_FALSE_POSITIVE_END
    }
    // The eleventh request already has an identifier, but its URL isn't opened until a slot is
    // free.
    EXPECT_EQ(client.opened.size(), 10u);
    EXPECT_EQ(client.QueuedCount(), 1u);
    EXPECT_EQ(client.timers.size(), 10u) << "the clock runs only while a request is out";

    // A handler that sends while all ten are out: its request waits behind the eleventh.
    std::string sentFromHandler;
    // Ten are out and one waits; the cancel lets the eleventh go, so opened rises from 10 to 11
    // and the queue is empty again.
    client.CancelRequest(ids[4]);
    EXPECT_EQ(client.opened.size(), 11u) << "a cancel frees its slot at once";
    // Takes a finished URL and the caller's own identifier, which is why the answer below can be
    // addressed to "LATE". All ten slots are taken, so it queues.
    client.SendOrQueueRequest("ulysses://x-callback-url/late", "LATE",
                              [&](const std::string&, bool, const OVXCallbackParameters&) {});
    const std::string withSend = client.SendRequest(
        "ulysses", "x", {}, [&](const std::string&, bool, const OVXCallbackParameters&) {
            // Runs inside ReceiveResponse. The answered request must be gone from the client's
            // tables by then, or this nested call would find all ten slots taken.
            sentFromHandler = client.SendRequest("ulysses", "from-handler", {}, {});
        });
    EXPECT_EQ(client.QueuedCount(), 2u);
    // Each answer frees one slot and the queue moves in order of arrival: ids[2] lets "LATE" out,
    // and "LATE" lets withSend out.
    client.ReceiveResponse("marrowvale://x-callback-url/" + ids[2] + "/success");
    EXPECT_EQ(client.opened.back(), "ulysses://x-callback-url/late");
    client.ReceiveResponse("marrowvale://x-callback-url/LATE/success");
    client.ReceiveResponse("marrowvale://x-callback-url/" + withSend + "/success");
    EXPECT_FALSE(sentFromHandler.empty());
    EXPECT_TRUE(client.IsPending(sentFromHandler)) << "sent after the answered one was erased";
    EXPECT_EQ(client.QueuedCount(), 0u);

    client.ReceiveResponse("marrowvale://x-callback-url/" + ids[4] + "/success");
    // Only ids[2] has been recorded, as the later two requests have handlers of their own. The
    // loop also covers the cancel itself: had it called the handler, ids[4] would be among the
    // answers.
    for (const Answer& answer : answers) {
        EXPECT_NE(answer.id, ids[4]) << "a cancelled request's answer is ignored";
    }
}

TEST(XCallbackUrlDelegate, ALostAnswerTimesOutAndFreesItsSlot) {
    FakeClient client;
    std::vector<Answer> answers;
    // Sent first, so that its timer has the lowest id and is the one begin() finds below. With
    // nine of the next ten requests it fills the slots; the last one waits.
    const std::string authorize =
        client.SendRequest("ulysses", "authorize", {}, Recorder(answers), OVXCallbackUrlDelegate::kLongRequestTimeout);
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) {
        ids.push_back(client.SendRequest("ulysses", "get-item", {}, Recorder(answers)));
    }
    ASSERT_EQ(client.QueuedCount(), 1u);
    ASSERT_EQ(client.timers.size(), 10u);
    EXPECT_EQ(client.timers.begin()->second.first, OVXCallbackUrlDelegate::kLongRequestTimeout);
    EXPECT_GT(OVXCallbackUrlDelegate::kLongRequestTimeout, OVXCallbackUrlDelegate::kRequestTimeout);

    // The handler runs straight from the timer's task, so the answer is there without runPosted.
    client.fireTimer(client.timers.begin()->first);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, authorize);
    EXPECT_FALSE(answers[0].success);
    // The client makes up this code itself: "-1" for a time-out, "-2" for a URL that could not be
    // opened.
    EXPECT_EQ(answers[0].parameters.at("errorCode"), "-1");
    EXPECT_EQ(client.opened.size(), 11u) << "the waiting request went out";

    client.ReceiveResponse("marrowvale://x-callback-url/" + authorize + "/success?access-token=late");
    EXPECT_EQ(answers.size(), 1u) << "an answer after the time-out is ignored";
}

// Opening can fail while SendRequest is still running. A handler called at that point would run
// before the caller has the identifier, so the failure goes through PostToMainThread.
TEST(XCallbackUrlDelegate, AnUnopenableUrlFailsLaterNotInsideTheCall) {
    FakeClient client;
    std::vector<Answer> answers;
    const std::string id = client.SendRequest("ulysses", "get-version", {}, Recorder(answers));
    client.OpenUrlFailed(client.opened[0]);
    // Without callbacks in the URL there is no identifier to find, so this must not produce an
    // answer; the count after runPosted stays at one.
    client.OpenUrlFailed("ulysses://x-callback-url/no-callbacks");
    EXPECT_TRUE(answers.empty());
    client.runPosted();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, id);
    EXPECT_FALSE(answers[0].success);
    EXPECT_EQ(answers[0].parameters.at("errorCode"), "-2");
    EXPECT_TRUE(client.timers.empty());
}

}  // namespace
