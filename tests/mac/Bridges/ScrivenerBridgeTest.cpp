// Both Scrivener bridges with a simulated Scrivener in the same process: the
// lock handshake and its answers, time limits and replaced requests, the
// change test, the watch and teardown.
#include "Bridges/ScrivenerBridge.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bridges/LegacyScrivenerBridge.h"
#include "Util/JsonUtils.h"
#include "Util/StringUtils.h"
#include "kit/InProcessDistributedNotificationCenter.h"
#include "kit/headless/HeadlessFileWatcher.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/Log.h"
#include "support/ScrivenerFixture.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kit::DistributedNotification;
using ostrel::test::FixtureUuid;
using ostrel::test::ReadWholeFile;
using ostrel::test::ScrivItem;
using ostrel::test::ScrivProject;

// kScene sits inside kDraft in the binder that SetUp writes. Its synopsis is the one value the
// tests edit, and reading it back from disk shows whether a write landed.
const std::string kDraft = FixtureUuid("D1");
const std::string kScene = FixtureUuid("A1");
const std::string kTrash = FixtureUuid("E1");

// Scrivener as the bridge meets it: it observes the four requests and answers
// the close check as told, letting go of the project (its lock file) when
// asked to close.
class SimulatedScrivener {
public:
    // Only the exact object "YES" lets a write go on. LowerYes and NoObject are answers that come
    // close and must still count as a refusal, while Never leaves the bridge to its time limit.
    enum class Answer { Yes, No, LowerYes, NoObject, Never };

    // The four registrations stay for the whole test, so the center's observer count rests at 4
    // whenever no bridge is listening. AnyOtherAnswerIsBusyAndNoAnswerIsLocked relies on that
    // number.
    SimulatedScrivener(kit::DistributedNotificationCenter& center, std::string lock) : center_(center), lock_(lock) {
        for (const char* name : {kScrivenerCloseProject, kScrivenerCanCloseCheck, kScrivenerLoadProject,
                                 kScrivenerReloadProject}) {
            center_.addObserver(name, [this](const DistributedNotification& n) { Receive(n); });
        }
    }

    // Both settings are read when a request arrives, not when it is set up, so a test can change
    // them between two updates and have the second handshake go differently from the first.
    Answer answer = Answer::Yes;
    bool letGoOnClose = true;
    std::vector<std::string> seen;  // name without its prefix and suffix, ":" and the object

private:
    void Receive(const DistributedNotification& n) {
        // Cuts three characters from the front and the common suffix from the end, which leaves
        // short names such as "CloseProject" or "CanCloseProjectCheck" for the tests to compare.
        std::string name = n.name.substr(3, n.name.size() - 3 - std::string("DistributedNotificationName").size());
        seen.push_back(name + ":" + n.object.value_or("(none)"));
        // The lock file goes at the close request, before the check is answered, so a "YES"
        // normally finds the project already free. With letGoOnClose off, the same "YES" meets a
        // lock that is still there.
        if (n.name == kScrivenerCloseProject && letGoOnClose) {
            std::filesystem::remove(lock_);
        }
        // The close, load and reload requests are only recorded; the check alone has an answer.
        if (n.name != kScrivenerCanCloseCheck) {
            return;
        }
        switch (answer) {
            case Answer::Yes: center_.post(kScrivenerCanCloseResult, std::string("YES")); break;
            case Answer::No: center_.post(kScrivenerCanCloseResult, std::string("NO")); break;
            case Answer::LowerYes: center_.post(kScrivenerCanCloseResult, std::string("yes")); break;
            case Answer::NoObject: center_.post(kScrivenerCanCloseResult, std::nullopt); break;
            case Answer::Never: break;
        }
    }

    kit::DistributedNotificationCenter& center_;
    std::string lock_;
};

class ScrivenerBridgeTest : public testing::Test {
protected:
    // Everything is installed before a test makes its first bridge. SimulatedScrivener does not
    // depend on this, as it was handed center_ directly when the members were built.
    void SetUp() override {
        previousQueue_ = kit::MainQueue::install(queue_);
        previousCenter_ = kit::DistributedNotificationCenter::install(center_);
        previousWatcher_ = kit::FileWatcher::install(watcher_);
        previousSink_ = kit::SetLogSink([this](const std::string& line) { log_.push_back(line); });
        // "old" is the scene's synopsis at the start. Tests look for it again wherever a write
        // must not have landed.
        project_.binder = {ScrivItem{kDraft, "DraftFolder", "Draft", "", "", {}, {},
                                     {ScrivItem{kScene, "Text", "Scene", "", "", std::string("old"), {}, {}}}},
                           ScrivItem{kTrash, "TrashFolder", "Trash", "", "", {}, {}, {}}};
        project_.Write();
    }
    // Puts everything back in reverse order. The log sink holds `this`, so it must not stay
    // installed once the test object is gone.
    void TearDown() override {
        kit::SetLogSink(previousSink_);
        kit::FileWatcher::install(previousWatcher_);
        kit::DistributedNotificationCenter::install(previousCenter_);
        kit::MainQueue::install(previousQueue_);
    }

    // Each call to the reload block raises reloads_, which is how a test sees that the window was
    // told to read again. The first of the three times is the limit for an answer: an unanswered
    // request is still open after 999ms and settled at 1000ms.
    std::unique_ptr<ScrivenerBridge> Bridge() {
        auto bridge = std::make_unique<ScrivenerBridge>(project_.package(), [this] { ++reloads_; });
        bridge->setHandshakeTiming({1000ms, 200ms, 50ms});
        return bridge;
    }
    // The representation as read, with the scene's synopsis changed.
    static std::string Edited(ScrivenerBridgeProtocol& bridge, const std::string& synopsis) {
        // Reads the project anew at every call, so the result carries the lastReadHash of the
        // files as they are now. A test that wants a stale representation has to call this before
        // it changes anything on disk.
        Json::Value rep = *JsonParse(ToStdString(bridge.readProject()));
        rep["documents"][kScene]["properties"]["synopsis"] = synopsis;
        return JsonWriteCompact(rep);
    }
    // Starts an update; its answers land in results.
    void Update(ScrivenerBridgeProtocol& bridge, const std::string& rep, std::vector<Json::Value>& results) {
        // kDraft comes back later as pendingNarrativeFolderId(). The results vector is held by
        // reference and must outlive the request, since one that is still waiting is answered as
        // late as the end of its bridge.
        bridge.updateProjectWithRepresentation(rep, std::string(), kDraft, std::string(),
                                               [&results, this](const PlatformString& json) {
                                                   Json::Value value = *JsonParse(ToStdString(json));
                                                   // Added here and not part of the bridge's answer. It
                                                   // is true when the newest notification at the moment
                                                   // of completion is the load request, which proves
                                                   // that Scrivener was asked to reopen the project
                                                   // before the caller heard of the result.
                                                   value["loadPostedBefore"] = !center_->posted().empty() &&
                                                                               center_->posted().back().name ==
                                                                                   kScrivenerLoadProject;
                                                   results.push_back(value);
                                               });
    }
    // Goes to the file and not through a bridge, so looking at the outcome does not renew any
    // bridge's hash.
    std::string Synopsis() const { return ReadWholeFile(project_.files("Data/" + kScene + "/synopsis.txt")); }

    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::InProcessDistributedNotificationCenter> center_ =
        std::make_shared<kit::InProcessDistributedNotificationCenter>();
    std::shared_ptr<kit::HeadlessFileWatcher> watcher_ = std::make_shared<kit::HeadlessFileWatcher>();
    std::shared_ptr<kit::MainQueue> previousQueue_;
    std::shared_ptr<kit::DistributedNotificationCenter> previousCenter_;
    std::shared_ptr<kit::FileWatcher> previousWatcher_;
    kit::LogSink previousSink_;
    std::vector<std::string> log_;
    ostrel::test::TempDir dir_;
    ScrivProject project_{dir_.path()};
    // Its initialiser uses center_ and project_, and project_ uses dir_. Members are built in the
    // order of their declaration, so this one has to stay below all three.
    SimulatedScrivener scrivener_{*center_, project_.files("user.lock")};
    int reloads_ = 0;
};

TEST_F(ScrivenerBridgeTest, WithoutAProjectOrALockNothingIsAskedOfScrivener) {
    ScrivenerBridge missing(dir_.file("none.scriv"), nullptr);
    EXPECT_EQ(missing.readProject(), "");
    EXPECT_FALSE(missing.lastReadHash().has_value());
    std::vector<Json::Value> results;
    Update(missing, "{}", results);
    ASSERT_EQ(results.size(), 1u);  // at once
    EXPECT_EQ(results[0]["error"].asString(), "There is no valid Scrivener project at that path");
    std::optional<ScrivenerBridgeError> error;
    // A path without a project counts as locked, and the error tells that case apart from a real
    // lock.
    EXPECT_TRUE(missing.isProjectLocked(&error));
    EXPECT_EQ(error->domain, "OstrelSendral");
    EXPECT_EQ(error->code, 14);

    auto bridge = Bridge();
    // With no lock file there is no handshake: the project is written and the completion called
    // before updateProjectWithRepresentation returns, so results[1] is there without running the
    // queue.
    Update(*bridge, Edited(*bridge, "unlocked write"), results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1]["success"].asBool()) << results[1]["error"].asString();
    EXPECT_EQ(Synopsis(), "unlocked write");
    // Five seconds is far beyond the handshake times set in Bridge(). Nothing may be posted late,
    // neither a close request nor a load for a project that Scrivener never had open.
    queue_->advance(5s);
    EXPECT_TRUE(center_->posted().empty());
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(ScrivenerBridgeTest, ALockedProjectIsWrittenAfterScrivenerLetsGo) {
    auto bridge = Bridge();
    const std::string rep = Edited(*bridge, "after the handshake");
    project_.Lock();
    std::vector<Json::Value> results;
    Update(*bridge, rep, results);
    // The lock makes the update wait: the call returns unanswered, and the bridge keeps the
    // representation until Scrivener has let go.
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(ToStdString(bridge->pendingRepresentationUpdate()), rep);
    queue_->runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]["success"].asBool()) << results[0]["error"].asString();
    EXPECT_TRUE(results[0]["loadPostedBefore"].asBool());
    EXPECT_EQ(Synopsis(), "after the handshake");
    const std::string path = project_.package();
    // The order matters: close, then check, then load once the files are written. No reload
    // request is part of it.
    EXPECT_EQ(scrivener_.seen,
              (std::vector<std::string>{"CloseProject:" + path, "CanCloseProjectCheck:" + path, "LoadProject:" + path}));
    // Success clears the pending representation. After a refusal it stays, as the next test
    // checks.
    EXPECT_EQ(ToStdString(bridge->pendingRepresentationUpdate()), "");
    EXPECT_EQ(ToStdString(bridge->pendingNarrativeFolderId()), kDraft);  // stays until the next request
    queue_->advance(5s);
    EXPECT_EQ(results.size(), 1u);
}

// The fixture's lock names no machine or user.
const std::string kLockedByNobodyNamed =
    "The Scrivener project is locked: its lock file says that it is open in Scrivener, and no Scrivener answered "
    "the request to close it. Close the project there and try again. If Scrivener is no longer running there, open "
    "the project in Scrivener and close it again to release the lock.";

TEST_F(ScrivenerBridgeTest, AnyOtherAnswerIsBusyAndNoAnswerIsLocked) {
    // In the first three cases the lock file is already gone when the answer comes, so the answer
    // alone makes the bridge refuse. In the last case the answer is right and the remaining lock
    // file stops the write; a load request still follows, because Scrivener had agreed to close.
    const struct {
        SimulatedScrivener::Answer answer;
        bool letGo;
        bool load;  // a load request follows
        std::string error;
    } cases[] = {
        {SimulatedScrivener::Answer::No, true, false, kScrivenerBusy},
        {SimulatedScrivener::Answer::LowerYes, true, false, kScrivenerBusy},
        {SimulatedScrivener::Answer::NoObject, true, false, kScrivenerBusy},
        {SimulatedScrivener::Answer::Never, false, false, kLockedByNobodyNamed},  // the time limit
        {SimulatedScrivener::Answer::Yes, false, true, kScrivenerBusy},           // yes, but the lock file stays
    };
    for (const auto& c : cases) {
        auto bridge = Bridge();
        const std::string rep = Edited(*bridge, "must not land");
        project_.Lock();
        scrivener_.answer = c.answer;
        scrivener_.letGoOnClose = c.letGo;
        scrivener_.seen.clear();
        std::vector<Json::Value> results;
        Update(*bridge, rep, results);
        queue_->runUntilIdle();
        // One millisecond short of the 1000ms limit. Every answered case must have settled by now
        // and the silent one must not have; the further 1ms brings its answer.
        queue_->advance(999ms);
        if (c.answer == SimulatedScrivener::Answer::Never) {
            EXPECT_TRUE(results.empty());
            queue_->advance(1ms);
        }
        ASSERT_EQ(results.size(), 1u) << static_cast<int>(c.answer);
        EXPECT_EQ(results[0]["error"].asString(), c.error);
        EXPECT_EQ(Synopsis(), "old");
        // rfind with position 0 tests only the start of the string, so this asks whether the last
        // request Scrivener saw was a load. The list cannot be empty, as the handshake has already
        // sent its close and check.
        EXPECT_EQ(scrivener_.seen.back().rfind("LoadProject:", 0) == 0, c.load) << static_cast<int>(c.answer);
        EXPECT_EQ(ToStdString(bridge->pendingRepresentationUpdate()), rep);  // kept, as Scrivener refused
        // The bridge is still alive here, so the observer was removed when the request settled and
        // not by the destructor.
        EXPECT_EQ(center_->observerCount(), 4u);  // only Scrivener's: the bridge stopped observing
        project_.Unlock();
    }
}

// A lock left by a Scrivener that no longer runs, or held on another machine:
// nobody answers, the user is told whose lock it is, and the project, its
// lock file included, stays as it is.
TEST_F(ScrivenerBridgeTest, AnUnansweredLockNamesItsHolderAndIsLeftAlone) {
    // The keys come in different spellings, with spaces round the sign and with a CRLF ending.
    // "Host = studio-mac\r\n" has to give studio-mac without the blank or the carriage return.
    // Where the machine or the user is missing, the message names only the other.
    const struct {
        std::string lock;
        std::string holder;
    } cases[] = {
        {"pid=4242\nhostname=studio-mac\nuser_name=ada\napp_path=Scrivener\n",
         "Scrivener on \"studio-mac\" (user \"ada\")"},
        {"Host = studio-mac\r\n", "Scrivener on \"studio-mac\""},
        {"user=ada\n", "Scrivener of user \"ada\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        auto bridge = Bridge();
        const std::string rep = Edited(*bridge, "must not land");
        ScrivProject::Save(project_.files("user.lock"), c.lock);
        scrivener_.answer = SimulatedScrivener::Answer::Never;
        scrivener_.letGoOnClose = false;
        std::vector<Json::Value> results;
        Update(*bridge, rep, results);
        queue_->runUntilIdle();
        queue_->advance(1000ms);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0]["success"].asBool());
        std::string expected = kLockedByNobodyNamed;
        // The phrase with its comma occurs once in the message, so only the holder changes. For
        // "user=ada" it becomes: open in Scrivener of user "ada", and the advice after it stays
        // word for word.
        ReplaceAll(expected, "open in Scrivener,", "open in " + c.holder + ",");
        EXPECT_EQ(results[0]["error"].asString(), expected);
        // Nobody confirmed the close, so no load request is sent either; the last notification is
        // still the check.
        EXPECT_FALSE(results[0]["loadPostedBefore"].asBool());
        EXPECT_EQ(ReadWholeFile(project_.files("user.lock")), c.lock);
        EXPECT_EQ(Synopsis(), "old");
    }
}

TEST_F(ScrivenerBridgeTest, EveryCompletionIsCalledOnceAndTheNewestRequestWins) {
    auto bridge = Bridge();
    const std::string first = Edited(*bridge, "first");
    const std::string second = Edited(*bridge, "second");
    project_.Lock();
    // The first request is left hanging and the lock file stays, so the second one finds the
    // project locked and needs a handshake of its own.
    scrivener_.answer = SimulatedScrivener::Answer::Never;
    scrivener_.letGoOnClose = false;
    std::vector<Json::Value> replaced, settled;
    Update(*bridge, first, replaced);
    queue_->runUntilIdle();
    scrivener_.answer = SimulatedScrivener::Answer::Yes;
    scrivener_.letGoOnClose = true;
    Update(*bridge, second, settled);  // Scrivener is asked again, for the second
    queue_->runUntilIdle();
    // The replaced request gets exactly one answer, busy, even though Scrivener later says yes:
    // that yes belongs to the second request.
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0]["error"].asString(), kScrivenerBusy);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_TRUE(settled[0]["success"].asBool()) << settled[0]["error"].asString();
    EXPECT_EQ(Synopsis(), "second");

    // A write while a request waits replaces it: the older one never lands later.
    const std::string older = Edited(*bridge, "older");
    const std::string newer = Edited(*bridge, "newer");
    project_.Lock();
    // letGoOnClose is still true, so the close request removes the lock file although no answer
    // ever comes. The newer update therefore finds the project free and needs no handshake.
    scrivener_.answer = SimulatedScrivener::Answer::Never;
    std::vector<Json::Value> waiting, written;
    Update(*bridge, older, waiting);
    queue_->runUntilIdle();  // Scrivener closed the project but has not answered
    Update(*bridge, newer, written);
    queue_->runUntilIdle();
    // If the older request were still listening, this answer would write "older" over "newer". The
    // five seconds that follow also carry the test past its time limit.
    center_->post(kScrivenerCanCloseResult, std::string("YES"));  // late: nobody waits any more
    queue_->advance(5s);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0]["error"].asString(), kScrivenerBusy);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0]["success"].asBool());
    EXPECT_TRUE(written[0]["loadPostedBefore"].asBool());  // asked to close, Scrivener gets it back
    EXPECT_EQ(Synopsis(), "newer");

    // A request still waiting when the bridge goes is answered too.
    project_.Lock();
    scrivener_.letGoOnClose = false;
    std::vector<Json::Value> orphaned;
    Update(*bridge, Edited(*bridge, "never"), orphaned);
    // The bridge goes while its request is unanswered. The completion must still come, once, and
    // nothing may be written afterwards.
    bridge.reset();
    queue_->runUntilIdle();
    ASSERT_EQ(orphaned.size(), 1u);
    EXPECT_EQ(orphaned[0]["error"].asString(), kScrivenerBusy);
    EXPECT_EQ(Synopsis(), "newer");
}

TEST_F(ScrivenerBridgeTest, OneHandshakeInTheProcessWaitsAtATime) {
    // A second project in the same folder with the same binder, so kScene names a scene in both
    // and Edited works on either.
    ScrivProject other(dir_.path(), "Other");
    other.binder = project_.binder;
    other.Write();
    auto first = Bridge();
    // This bridge keeps its default handshake times. That does not matter here, as the test never
    // advances the clock and so no limit can strike.
    ScrivenerBridge second(other.package(), nullptr);
    const std::string firstRep = Edited(*first, "first project");
    const std::string secondRep = Edited(second, "second project");
    project_.Lock();
    other.Lock();
    scrivener_.answer = SimulatedScrivener::Answer::Never;
    scrivener_.letGoOnClose = false;
    std::vector<Json::Value> results;
    Update(*first, firstRep, results);
    Update(second, secondRep, results);
    queue_->runUntilIdle();
    // Two entries are the first project's close and check. An answer carries only "YES" and no
    // path, so with two handshakes waiting it could not be matched to either; the second has to
    // stand in line.
    EXPECT_EQ(scrivener_.seen.size(), 2u);  // only the first asked
    project_.Unlock();
    center_->post(kScrivenerCanCloseResult, std::string("YES"));
    queue_->runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]["success"].asBool());
    // Entries 0 to 2 are the first project's close, check and load, so index 3 is the first thing
    // asked for the second project.
    EXPECT_EQ(scrivener_.seen[3], "CloseProject:" + other.package());  // now the second's turn
    other.Unlock();
    center_->post(kScrivenerCanCloseResult, std::string("YES"));
    queue_->runUntilIdle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1]["success"].asBool());
    EXPECT_EQ(ReadWholeFile(other.files("Data/" + kScene + "/synopsis.txt")), "second project");
}

TEST_F(ScrivenerBridgeTest, AProjectChangedOnDiskIsNotOverwritten) {
    auto bridge = Bridge();
    std::vector<Json::Value> results;
    // Holds the hash from before the change below, which is what makes it stale.
    const std::string stale = Edited(*bridge, "stale");
    // Rewritten inside the package: its folder's time need not move, the content hash does.
    ScrivProject::Save(project_.files("Data/" + kScene + "/synopsis.txt"), "edited in Scrivener");
    Update(*bridge, stale, results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["error"].asString(), kScrivenerChangedOnDisk);
    EXPECT_EQ(reloads_, 1);  // after the completion
    EXPECT_EQ(Synopsis(), "edited in Scrivener");

    // Edited has just read the project, so the hash would match now. Taking it out leaves its
    // absence as the only reason to refuse: a representation without a hash is treated like a
    // changed project.
    Json::Value unhashed = *JsonParse(Edited(*bridge, "no hash"));
    unhashed.removeMember("lastReadHash");
    Update(*bridge, JsonWriteCompact(unhashed), results);
    EXPECT_EQ(results[1]["error"].asString(), kScrivenerChangedOnDisk);

    // Our own write renews the hash: the next sync from its result goes through without a read.
    Update(*bridge, Edited(*bridge, "one"), results);
    ASSERT_TRUE(results[2]["success"].asBool());
    // The write changed the files and with them the hash, so the one that was sent no longer fits.
    // The answer's externalRep carries the new hash, and the next update is built from it with no
    // read in between.
    Json::Value next = results[2]["externalRep"];
    next["documents"][kScene]["properties"]["synopsis"] = "two";
    Update(*bridge, JsonWriteCompact(next), results);
    EXPECT_TRUE(results[3]["success"].asBool()) << results[3]["error"].asString();
    EXPECT_EQ(Synopsis(), "two");
    EXPECT_EQ(bridge->lastReadHash(), ToNSString(results[3]["externalRep"]["lastReadHash"].asString()));
}

TEST_F(ScrivenerBridgeTest, TheWatchTellsTheWindow) {
    auto bridge = Bridge();
    EXPECT_TRUE(watcher_->isWatching(project_.scrivx()));
    // A reported change reaches the window only after the coalescing time has passed, hence the
    // advance before the count is checked.
    watcher_->fileChanged(project_.scrivx());
    queue_->advance(kit::FileWatcher::kDefaultCoalescing);
    EXPECT_EQ(reloads_, 1);
    EXPECT_NE(std::find(log_.begin(), log_.end(), "ScrivenerBridge.presentedItemDidChange"), log_.end());

    // A path without a project is watched as it is, until one appears.
    const std::string later = dir_.file("Later.scriv");
    // The folder exists but holds no .scrivx file, so the bridge has only the folder to watch.
    // When the file appears, the window is told and the watch moves from the folder to the file.
    std::filesystem::create_directories(later);
    ScrivenerBridge waiting(later, [this] { ++reloads_; });
    EXPECT_TRUE(watcher_->isWatching(later));
    ScrivProject::Save(later + "/Later.scrivx", "<?xml version=\"1.0\"?><x/>");
    watcher_->fileChanged(later + "/Later.scrivx");
    queue_->advance(kit::FileWatcher::kDefaultCoalescing);
    EXPECT_EQ(reloads_, 2);
    EXPECT_TRUE(watcher_->isWatching(later + "/Later.scrivx"));

    bridge.reset();
    EXPECT_FALSE(watcher_->isWatching(project_.scrivx()));
}

TEST_F(ScrivenerBridgeTest, AStrayAnswerIsOnlyLogged) {
    LegacyScrivenerBridge bridge(project_.package());
    bridge.notificationEvent({kScrivenerCanCloseResult, std::string("YES")});
    // The whole log is compared, so making the bridge must not log anything either, and the
    // unexpected answer gives one line and no write.
    EXPECT_EQ(log_, (std::vector<std::string>{"LegacyScrivenerBridge: NotificationEvent fired when we were not expecting it"}));
}

TEST_F(ScrivenerBridgeTest, TheLegacyBridgeHasTheHandshakeButNoChangeTest) {
    LegacyScrivenerBridge bridge(project_.package());
    bridge.setHandshakeTiming({1000ms, 200ms, 50ms});
    const Json::Value rep = *JsonParse(ToStdString(bridge.readProject()));
    ASSERT_TRUE(rep.isMember("documentTree"));
    // With no hash in what it reads, this bridge has nothing to compare at the time of writing.
    EXPECT_FALSE(rep.isMember("lastReadHash"));
    Json::Value edited = rep;
    edited["documents"][kScene]["properties"]["synopsis"] = "legacy";
    // The same change between read and write makes ScrivenerBridge refuse. Here "legacy" replaces
    // "changed meanwhile", and only the lock is respected.
    ScrivProject::Save(project_.files("Data/" + kScene + "/synopsis.txt"), "changed meanwhile");
    project_.Lock();
    std::vector<Json::Value> results;
    Update(bridge, JsonWriteCompact(edited), results);
    queue_->runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0]["success"].asBool()) << results[0]["error"].asString();
    EXPECT_TRUE(results[0]["loadPostedBefore"].asBool());
    EXPECT_TRUE(results[0]["externalRep"].isMember("documentTree"));
    EXPECT_EQ(Synopsis(), "legacy");
}

}  // namespace
