// A document window's view of the Ulysses sync: the bridges over the
// simulated Ulysses, and the entry point through which answers come back.
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Bridges/LegacyUlyssesBridge.h"
#include "Bridges/OVBRGXCallbackUrlDelegateBridge.h"
#include "Bridges/UlyssesBridge.h"
#include "cpp/Sync/Ulysses/UlyssesFixture.h"
#include "support/CapturedLog.h"

namespace ostrel::test {
namespace {

// What a window's four blocks and the update's two blocks receive.
struct Window {
    // Lists rather than single values, so that a test can tell one delivery from two.
    std::vector<std::string> trees;
    std::vector<std::string> manuscripts;
    int authRequested = 0;
    int authReceived = 0;
    std::vector<std::pair<std::string, double>> progress;
    std::vector<std::string> results;

    template <class Bridge>
    std::unique_ptr<Bridge> makeBridge() {
        // The blocks hold `this`, so a Window must stay where it is for as long as an answer can
        // still arrive. Both bridges take the same four blocks in the same order, which lets one
        // template make either.
        return std::make_unique<Bridge>([this](const PlatformString& text) { trees.push_back(ToStdString(text)); },
                                        [this](const PlatformString& text) { manuscripts.push_back(ToStdString(text)); },
                                        [this] { ++authRequested; }, [this] { ++authReceived; });
    }
    // These two blocks belong to a single update, unlike the four given to the constructor. Two
    // windows can therefore call the same bridge and each hear only its own answer.
    void update(UlyssesBridgeProtocol& bridge, const std::string& representation, const std::string& ignored = "") {
        bridge.updateProjectWithRepresentation(
            representation, ignored,
            [this](const PlatformString& label, double fraction) { progress.emplace_back(ToStdString(label), fraction); },
            [this](const PlatformString& text) { results.push_back(ToStdString(text)); });
    }
};

class UlyssesBridgeTest : public UlyssesTest {
protected:
    void SetUp() override {
        UlyssesTest::SetUp();
        // Groups and sheets that the tests name get fixed ids as the last argument: Novel is M
        // with sheets a and b, Other is X with sheet d. The two top-level groups take whatever id
        // addGroup returns.
        const std::string icloud = peer.addGroup("", "iCloud");
        peer.addGroup("", "On My Mac");
        const std::string novel = peer.addGroup(icloud, "Novel", "M");
        peer.addSheet(novel, "Opening", {"Status: Done"}, {"draft"}, "a");
        peer.addSheet(novel, "Middle", {}, {}, "b");
        const std::string other = peer.addGroup(icloud, "Other", "X");
        peer.addSheet(other, "Elsewhere", {}, {}, "d");
    }
    void destroyEngines() override {
        // The bridges go while both windows still stand, because their blocks point into them. The
        // members below are declared in that order for the same reason.
        bridge.reset();
        legacy.reset();
        otherBridge.reset();
    }

    Window window;
    Window otherWindow;
    std::unique_ptr<UlyssesBridge> bridge;
    std::unique_ptr<UlyssesBridge> otherBridge;
    std::unique_ptr<LegacyUlyssesBridge> legacy;
};

TEST_F(UlyssesBridgeTest, AWindowAuthorisesReadsAndUpdatesThroughItsBridge) {
    bridge = window.makeBridge<UlyssesBridge>();
    bridge->setRootFolders("M,X");
    EXPECT_EQ(bridge->rootFolders(), "M,X");
    bridge->requestEntireTreeUpdate();
    // Answers come only while the queue is pumped. This one pump covers the request for access,
    // its grant and the read that had to wait for it.
    pump();
    EXPECT_EQ(window.authRequested, 1);
    EXPECT_EQ(window.authReceived, 1);
    ASSERT_EQ(window.trees.size(), 1u);
    EXPECT_TRUE(Parse(window.trees[0])["documents"].isMember("M"));

    bridge->requestManuscriptTreeUpdate();
    pump();
    ASSERT_EQ(window.manuscripts.size(), 1u);
    Json::Value rep = Parse(window.manuscripts[0]);
    // A group named as a root folder arrives as a DraftFolder, and the text "Status: Done" of
    // sheet a has become its Status property.
    EXPECT_EQ(rep["documents"]["M"]["type"], "DraftFolder");
    EXPECT_EQ(rep["documents"]["a"]["properties"]["Status"], "Done");

    // The page renames a sheet, makes one and moves another across the roots.
    rep["documents"]["a"]["label"] = "Opening, revised";
    rep["documents"]["new"] = Parse("{\"id\": \"new\", \"type\": \"Text\", \"label\": \"Fresh\", \"properties\": {}}");
    // Sheet d comes over from X, whose list is emptied on the next line so that the sheet does not
    // stand in two places.
    rep["documentSac"]["M"]["children"] = Parse("[\"new\", \"d\", \"a\", \"b\"]");
    rep["documentSac"]["X"]["children"] = Json::Value(Json::arrayValue);
    window.update(*bridge, JsonWriteCompact(rep));
    pump();
    ASSERT_EQ(window.results.size(), 1u);
    const Json::Value result = Parse(window.results[0]);
    EXPECT_EQ(result["success"], true);
    ASSERT_EQ(result["localToExternalIds"].size(), 1u);
    // "new" is only the page's own id. The answer pairs it with the id the sheet got in Ulysses,
    // and the returned tree uses that one alone, so a page has to swap ids before it sends its
    // next update.
    const std::string made = result["localToExternalIds"][0]["externalId"].asString();
    EXPECT_EQ(result["localToExternalIds"][0]["localId"], "new");
    EXPECT_EQ(result["externalRep"]["documents"][made]["label"], "Fresh");
    EXPECT_EQ(result["externalRep"]["documents"]["a"]["label"], "Opening, revised");
    EXPECT_EQ(result["externalRep"]["documentSac"]["M"]["children"], Parse("[\"" + made + "\", \"d\", \"a\", \"b\"]"));
    // One sheet made, three moves, then two titles for the revised label and the new one. The new
    // sheet comes first, as it must exist before it can be moved or named.
    EXPECT_EQ(peer.changeActions(), (std::vector<std::string>{"new-sheet", "move", "move", "move", "set-sheet-title",
                                                              "set-sheet-title"}));
    ASSERT_FALSE(window.progress.empty());
    EXPECT_EQ(window.progress.front(), std::make_pair(std::string("Updating"), 0.0));
    for (const auto& [label, fraction] : window.progress) {
        EXPECT_TRUE(label == "Updating" || label == "Reading") << label;
        EXPECT_GE(fraction, 0.0);
        EXPECT_LE(fraction, 1.0);
    }

    // Each delivery clears its handler: later answers reach no block.
    const std::size_t reports = window.progress.size();
    bridge->updateProjectWithRepresentation(JsonWriteCompact(rep), "", nullptr, nullptr);  // empty blocks are fine
    pump();
    EXPECT_EQ(window.progress.size(), reports);
    EXPECT_EQ(window.results.size(), 1u);
    EXPECT_EQ(window.manuscripts.size(), 1u);
}

TEST_F(UlyssesBridgeTest, EachRequestDeliversOneTree) {
    bridge = window.makeBridge<UlyssesBridge>();
    pump();
    // Holding the answers keeps the first request running while the second comes in, so the two
    // really overlap.
    workspace->holdAnswers(true);
    bridge->requestEntireTreeUpdate();
    bridge->requestEntireTreeUpdate();
    // Releasing one answer can lead to a further request whose answer is held in turn, so flushing
    // goes on until nothing is left.
    while (workspace->heldCount() > 0) {
        workspace->flush();
        pump();
    }
    EXPECT_EQ(window.trees.size(), 1u);

    bridge->requestManuscriptTreeUpdate();  // no root folders: nothing happens
    pump();
    EXPECT_TRUE(window.manuscripts.empty());
    bridge->setRootFolders("M");
    bridge->requestManuscriptTreeUpdate();
    bridge->requestManuscriptTreeUpdate();  // while one runs: ignored
    while (workspace->heldCount() > 0) {
        workspace->flush();
        pump();
    }
    EXPECT_EQ(window.manuscripts.size(), 1u);
}

TEST_F(UlyssesBridgeTest, AnUpdateThatCannotRunAnswersAtOnceAndLeavesARunningOneAlone) {
    bridge = window.makeBridge<UlyssesBridge>();
    window.update(*bridge, "{}");  // no root folders
    ASSERT_EQ(window.results.size(), 1u);
    EXPECT_EQ(Parse(window.results[0])["success"], false);

    bridge->setRootFolders("M");
    bridge->requestManuscriptTreeUpdate();
    pump();
    const std::string rep = window.manuscripts.at(0);
    // Drops the refusal from the start of the test, so that the counts below speak only of the
    // update that runs.
    window.results.clear();
    workspace->holdAnswers(true);
    Window second;
    // Both calls go to the same bridge. The first is kept running by the held answers, so the
    // second is turned away before any pump.
    window.update(*bridge, rep);
    second.update(*bridge, rep);
    ASSERT_EQ(second.results.size(), 1u) << "the second caller hears at once";
    EXPECT_EQ(Parse(second.results[0])["error"], "A Ulysses update is already running.");
    workspace->holdAnswers(false);
    // Answers held earlier still need a flush, and each can queue more work. The loop ends only
    // when a flush releases nothing and the queue is empty as well.
    while (workspace->flush() > 0 || queue->pendingTasks() > 0) {
        pump();
    }
    ASSERT_EQ(window.results.size(), 1u) << "the running update still answers its own caller";
    EXPECT_EQ(Parse(window.results[0])["success"], true);
    EXPECT_EQ(second.results.size(), 1u);
}

TEST_F(UlyssesBridgeTest, AuthorisationNewsReachEveryWindowOfTheSameGeneration) {
    bridge = window.makeBridge<UlyssesBridge>();
    otherBridge = otherWindow.makeBridge<UlyssesBridge>();
    Window legacyWindow;
    legacy = legacyWindow.makeBridge<LegacyUlyssesBridge>();
    EXPECT_NE(bridge->authRequestCallbackId(), otherBridge->authRequestCallbackId());
    pump();
    // Only one bridge asks, yet both windows of this generation hear that access was requested and
    // then granted.
    bridge->requestEntireTreeUpdate();
    pump();
    EXPECT_EQ(window.authRequested, 1);
    EXPECT_EQ(otherWindow.authRequested, 1);
    EXPECT_EQ(otherWindow.authReceived, 1);
    EXPECT_EQ(legacyWindow.authRequested, 0) << "the legacy engine keeps its own authorisation";

    // After this its window must hear nothing more: its count stays at 1 while the remaining
    // window goes from 1 to 2.
    otherBridge.reset();
    peer.setToken("new");  // Ulysses forgot the program: the read meets error code 4
    CapturedLog quiet;
    bridge->requestEntireTreeUpdate();
    pump();
    EXPECT_EQ(window.authRequested, 2);
    EXPECT_EQ(otherWindow.authRequested, 1);
}

TEST_F(UlyssesBridgeTest, TheLegacyBridgeDeliversTheNestedShape) {
    peer.addGroup("", "Skipped", "Z");
    // Without a lifetime identifier Z is left out of the tree, yet it is named as the middle root
    // below to show what happens to its place.
    peer.item("Z").hasLifetimeIdentifier = false;
    legacy = window.makeBridge<LegacyUlyssesBridge>();
    legacy->setRootFolders("M,Z,X");
    legacy->requestEntireTreeUpdate();
    // Two requests of different kinds may run side by side; both are answered by the one pump.
    legacy->requestManuscriptTreeUpdate();
    pump();
    ASSERT_EQ(window.trees.size(), 1u);
    const Json::Value tree = Parse(window.trees[0]);
    EXPECT_FALSE(tree.isMember("documentSac"));
    EXPECT_FALSE(tree["documentTree"].isMember("id"));
    // There are three top-level groups by now, and Z is skipped, which leaves iCloud and On My
    // Mac.
    EXPECT_EQ(tree["documentTree"]["children"].size(), 2u);
    // The path goes iCloud, Novel, Opening. Even a sheet, which holds nothing, carries an empty
    // children list in this shape.
    EXPECT_EQ(tree["documentTree"]["children"][0]["children"][0]["children"][0], Parse("{\"id\": \"a\", \"children\": []}"));

    ASSERT_EQ(window.manuscripts.size(), 1u);
    const Json::Value manuscript = Parse(window.manuscripts[0]);
    const Json::Value& roots = manuscript["documentTree"]["children"];
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0]["id"], "M");
    // The entry has an id and no children list, so the roots still match "M,Z,X" position by
    // position and X stays third.
    EXPECT_EQ(roots[1], Parse("{\"id\": \"Z\"}")) << "a skipped root keeps its place";
    EXPECT_EQ(roots[2]["children"][0]["id"], "d");
    EXPECT_EQ(manuscript["documents"]["M"]["type"], "DraftFolder");
    EXPECT_FALSE(FileExists(dataPath("Logs/Ulysses/raw_entire_tree.json"))) << "the legacy engine writes no copies";
}

TEST_F(UlyssesBridgeTest, ReceiveResponseTakesOnlyAnswersAndDeliversThemLater) {
    std::vector<bool> answers;
    workspace->holdAnswers(true);
    // The returned id is what an answer's address has to carry for the delegate to find this
    // request. Dropping the held answer leaves the request open, so the only answer it can get is
    // the one the test passes in.
    const std::string id = gXCallbackUrlDelegate->SendRequest(
        "ulysses", "get-version", {},
        [&answers](const std::string&, bool success, const OVXCallbackParameters&) { answers.push_back(success); });
    workspace->dropHeld();

    // In turn: no address, an empty one, a file, the program's own scheme without the callback
    // part, and a proper answer under the scheme of Ulysses. None is taken, so the request stays
    // open.
    for (const PlatformString& url : {PlatformString(), PlatformString(""), PlatformString("file:///home/a.ostrel"),
                                      PlatformString("marrowvale://open?file=x"),
                                      PlatformString("ulysses://x-callback-url/" + id + "/success")}) {
        EXPECT_FALSE(OVBRGXCallbackUrlDelegateBridge::receiveResponse(url)) << url.value_or("(none)");
    }
    // The capital M shows that the scheme is matched without regard to case.
    EXPECT_TRUE(OVBRGXCallbackUrlDelegateBridge::receiveResponse("Marrowvale://x-callback-url/" + id + "/success"));
    EXPECT_TRUE(answers.empty()) << "never inside the call";
    pump();
    EXPECT_EQ(answers, std::vector<bool>{true});

    // From another thread, as a desktop event source might call it.
    const std::string next = gXCallbackUrlDelegate->SendRequest(
        "ulysses", "get-version", {},
        [&answers](const std::string&, bool success, const OVXCallbackParameters&) { answers.push_back(success); });
    workspace->dropHeld();
    // The id is copied into the thread, and the join makes sure that the call has returned before
    // the wait begins. The callback itself then runs from the queue, on the test's own thread.
    std::thread([next] {
        OVBRGXCallbackUrlDelegateBridge::receiveResponse("marrowvale://x-callback-url/" + next + "/error?errorCode=1");
    }).join();
    // The five seconds only keep a lost answer from hanging the test; the wait ends as soon as the
    // second answer is in.
    EXPECT_TRUE(queue->runUntil([&answers] { return answers.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(answers.back(), false);
}

}  // namespace
}  // namespace ostrel::test
