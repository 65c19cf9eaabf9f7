// The window's sync glue against a Scrivener project written by the tests
// and the simulated Ulysses: the settings the page pushes, refreshes and
// their timers on the fake clock, choosing a project, the Ulysses trees,
// writing changes with progress and result, and the bridge kind chosen by
// the editor's version.
#include <filesystem>

#include "Bridges/LegacyScrivenerBridge.h"
#include "Bridges/LegacyUlyssesBridge.h"
#include "Bridges/OVBRGXCallbackUrlDelegateBridge.h"
#include "Bridges/ScrivenerBridge.h"
#include "Bridges/UlyssesBridge.h"
#include "Platform/OVUserPreferenceDelegate.h"
#include "RequestFixture.h"
#include "Services/OVBRGUserPreferenceDelegate.h"
#include "Sync/Scrivener/ScrivenerProject.h"
#include "Sync/Ulysses/OVLegacyUlyssesManager.h"
#include "Sync/Ulysses/OVUlyssesManager.h"
#include "kit/CredentialStore.h"
#include "kit/NotificationCenter.h"
#include "kit/InMemoryCredentialStore.h"
#include "support/ScrivenerFixture.h"
#include "support/SimulatedUlysses.h"

namespace app_test {
namespace {

using namespace std::chrono_literals;
using ostrel::test::FixtureUuid;
using ostrel::test::ScrivItem;
using ostrel::test::ScrivProject;

// These ids name the binder items, and the scene's also names its folder under Data and its entry
// in the representation's documents.
const std::string kDraft = FixtureUuid("D1");
const std::string kScene = FixtureUuid("A1");
const std::string kTrash = FixtureUuid("E1");

// The project is written afresh into a temporary folder for each test, so a test may touch, rename
// or rewrite it without disturbing the next.
class SyncGlueTest : public RequestFixture {
protected:
    void SetUp() override {
        RequestFixture::SetUp();
        // One scene with the synopsis "old" inside the draft, and an empty trash.
        project_.binder = {ScrivItem{kDraft, "DraftFolder", "Draft", "", "", {}, {},
                                     {ScrivItem{kScene, "Text", "Scene", "", "", std::string("old"), {}, {}}}},
                           ScrivItem{kTrash, "TrashFolder", "Trash", "", "", {}, {}, {}}};
        // Until this call the binder exists in memory only.
        project_.Write();
    }

    // Sends the setting as the page would and runs the queue until it is idle. What is due at once
    // has happened on return, while timers still need the clock to be advanced. Without a path the
    // field is sent as null, not left out.
    void PushScrivener(const std::optional<std::string>& path, bool enabled = true) {
        Json::Value fields(Json::objectValue);
        fields["syncEnabled"] = enabled;
        fields["syncApplication"] = MacDocument::kSyncScrivener;
        fields["syncPath"] = path ? Json::Value(*path) : Json::Value(Json::nullValue);
        Post("PUSH_SYNC_CONFIG_TO_NATIVE", fields);
    }

    // The project's representation in the data message the window sent.
    static Json::Value SyncRep(const SentMessage& message) {
        // The representation travels as JSON text inside the JSON payload, so it is parsed a
        // second time. Text that doesn't parse gives a null value, in which the tests' look-ups
        // find nothing.
        const Json::Value payload = Payload(message);
        EXPECT_TRUE(payload["isScrivener2"].isBool());
        return JsonParse(payload["syncRep"].asString()).value_or(Json::Value());
    }

    // Moves the project's modification time, as an outside save does.
    void Touch(int seconds) {
        // The step is counted from the present modification time, so the change is certain however
        // coarse the file system's clock is and however quickly the test runs.
        std::filesystem::last_write_time(project_.package(),
                                         std::filesystem::last_write_time(project_.package()) + std::chrono::seconds(seconds));
    }

    // Declared before the project, whose initializer takes this folder's path.
    ostrel::test::TempDir projects_;
    ScrivProject project_{projects_.path()};
};

TEST_F(SyncGlueTest, APushedScrivenerProjectIsReadOnceUntilItChangesOrAReloadIsAsked) {
    PushScrivener(project_.package());
    // Taking the message also clears it, so each later check sees only what was sent since.
    SentMessage data = OnlySent();
    EXPECT_EQ(data.name, "nativeComms:SYNC_DATA_FROM_NATIVE");
    EXPECT_EQ(Payload(data)["isScrivener2"], false);
    EXPECT_EQ(SyncRep(data)["documents"][kScene]["properties"]["synopsis"], "old");
    EXPECT_NE(dynamic_cast<ScrivenerBridge*>(window_->scrivenerBridge()), nullptr);

    // The same setting again sends nothing; after the page asks for a reload
    // the request itself and the next same setting each read the project.
    PushScrivener(project_.package());
    EXPECT_TRUE(Sent().empty());
    Post("SYNC_RELOAD_REQUIRED");
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_DATA_FROM_NATIVE"});
    PushScrivener(project_.package());
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_DATA_FROM_NATIVE"});
    // The push before used up the reload that was asked for, so the same setting is silent again.
    PushScrivener(project_.package());
    EXPECT_TRUE(Sent().empty());

    // Becoming main twice within 3 s reads nothing while the project is
    // unchanged; a changed modification time is read by the next refresh.
    windowOf(*window_)->setActive(false);
    // The window was made inactive first, so that this is a real change to active.
    windowOf(*window_)->setActive(true);
    queue_->advance(1000ms);
    windowOf(*window_)->setActive(false);
    windowOf(*window_)->setActive(true);
    // Now 4000 ms have passed since the first activation and 3000 ms since the second, so a
    // refresh 3 s after either has come due.
    queue_->advance(3000ms);
    EXPECT_TRUE(Sent().empty());
    Touch(5);
    windowOf(*window_)->setActive(false);
    windowOf(*window_)->setActive(true);
    // The clock has not moved since the activation, so this read came at once and not from a
    // timer.
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_DATA_FROM_NATIVE"});
    queue_->advance(3000ms);  // the second refresh of becoming main finds it unchanged
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(window_->isSyncProjectUpToDate());

    // Sync switched off: nothing is read, whatever happens.
    PushScrivener(project_.package(), false);
    // The project is changed again to give a read its reason; otherwise the silence below would
    // prove nothing.
    Touch(5);
    Post("SYNC_RELOAD_REQUIRED");
    // The refresh is also called directly, to show that it heeds the switch itself and not only
    // through the page's messages.
    window_->updateSyncProjectNow();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SyncGlueTest, AnAnnouncedPageGetsTheSyncDataForced300MillisecondsLater) {
    PushScrivener(project_.package());
    // Drops the message of the first read, so that only the delayed one is counted.
    Sent();
    Post("INITIALIZED");
    // Drops whatever the announcement is answered with at once.
    Sent();
    queue_->advance(299ms);
    EXPECT_TRUE(Sent().empty());
    queue_->advance(1ms);  // unchanged, and read all the same
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_DATA_FROM_NATIVE"});

    // A window closed before the timer fires is left alone.
    Post("INITIALIZED");
    windowOf(*window_)->requestClose();
    // The timer comes due on a closed window. A bridge made again would show up as a watch on the
    // project.
    queue_->advance(300ms);
    EXPECT_EQ(watcher_->watchCount(), 0u);
}

TEST_F(SyncGlueTest, AMissingProjectIsReportedOncePerAbsence) {
    // Nothing exists at this path until the project is renamed to it below.
    const std::string later = projects_.file("Later.scriv");
    PushScrivener(later);
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_FILE_MISSING"});
    // A reload, an activation and the refresh 3 s after it all find the project still missing, and
    // none of them repeats the report.
    Post("SYNC_RELOAD_REQUIRED");
    windowOf(*window_)->setActive(false);
    windowOf(*window_)->setActive(true);
    queue_->advance(3000ms);
    EXPECT_TRUE(Sent().empty());

    // The path the page had configured now holds a project, so a reload is enough and no new
    // setting is needed.
    std::filesystem::rename(project_.package(), later);
    Post("SYNC_RELOAD_REQUIRED");
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_DATA_FROM_NATIVE"});
    // The successful read ended the first absence, so this second one is reported anew.
    std::filesystem::rename(later, project_.package());
    Post("SYNC_RELOAD_REQUIRED");
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_FILE_MISSING"});
}

TEST_F(SyncGlueTest, ANoticeThatTheProjectChangedIsPassedToThePage) {
    // No project is configured in this window, and the notice is relayed all the same.
    kit::NotificationCenter::defaultCenter().post("SHOW_SYNC_PROJECT_CHANGED_NOTIFICATION");
    queue_->runUntilIdle();
    const SentMessage notice = OnlySent();
    EXPECT_EQ(notice.name, "nativeComms:SYNC_FILE_CHANGED_AFTER_SYNC_PRESSED");
    EXPECT_EQ(notice.data, "");
}

TEST_F(SyncGlueTest, AReadOnlyWindowIgnoresSyncSettings) {
    // Set before the push, since it is the arriving setting that is ignored.
    window_->isFileReadOnly_ = true;
    PushScrivener(project_.package());
    EXPECT_TRUE(Sent().empty());
    // The setting isn't even stored, so no later refresh could act on it.
    EXPECT_FALSE(window_->syncEnabled_);
    EXPECT_EQ(window_->scrivenerBridge(), nullptr);
}

TEST_F(SyncGlueTest, ChangesAreWrittenThroughTheBridgeOfTheConfiguredPathOnly) {
    PushScrivener(project_.package());
    // The test plays the page: it takes the representation it was sent, changes one field and
    // returns the whole.
    Json::Value rep = SyncRep(OnlySent());
    rep["documents"][kScene]["properties"]["synopsis"] = "new";
    Json::Value change(Json::objectValue);
    change["syncExternalRepresentation"] = JsonWriteCompact(rep);
    change["ignoredIds"] = "";
    change["narrativeFolderId"] = kDraft;
    change["changedContentIds"] = "";
    Post("UPDATE_EXTERNAL_SYNC", change);
    const SentMessage result = OnlySent();
    EXPECT_EQ(result.name, "nativeComms:EXTERNAL_SYNC_UPDATE_RESULT");
    EXPECT_TRUE(Payload(result)["success"].asBool()) << Text(result);
    // Read from the disk and not from the bridge, so this shows that the change reached the
    // project's own file.
    EXPECT_EQ(ReadWholeFile(project_.files("Data/" + kScene + "/synopsis.txt")), "new");

    // Without a representation nothing happens; with the path gone the old
    // bridge is not written through.
    Post("UPDATE_EXTERNAL_SYNC", Json::Value(Json::objectValue));
    EXPECT_TRUE(Sent().empty());
    // Sync stays enabled and only the path goes, while the change sent next is the one that
    // succeeded above.
    PushScrivener(std::nullopt);
    Post("UPDATE_EXTERNAL_SYNC", change);
    EXPECT_TRUE(Sent().empty());
    // The log line shows that the path was the reason; silence alone could have had another cause.
    EXPECT_TRUE(Logged("updateExternalSyncRepresentation blocked because project path has changed"));
}

TEST_F(SyncGlueTest, TheProjectChangingOnDiskIsReadAgainUntilTheWindowCloses) {
    PushScrivener(project_.package());
    Sent();
    // The notice comes for the .scrivx file within the package, though the configured path is the
    // package itself.
    watcher_->fileChanged(project_.scrivx());
    queue_->advance(kit::FileWatcher::kDefaultCoalescing);
    // The project was not touched, so a watcher's notice leads to a read even when the
    // modification time is the same.
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_DATA_FROM_NATIVE"});

    // Timers pending when the window closes find it gone: no bridge is made
    // again, nothing is watched.
    window_->scheduleSyncProjectUpdate();
    windowOf(*window_)->setActive(false);
    windowOf(*window_)->setActive(true);
    windowOf(*window_)->requestClose();
    EXPECT_EQ(watcher_->watchCount(), 0u);
    // Long enough for both the scheduled refresh, due after 500 ms, and the one 3 s after becoming
    // active.
    queue_->advance(5000ms);
    EXPECT_EQ(watcher_->watchCount(), 0u);
    EXPECT_EQ(window_->scrivenerBridge(), nullptr);
}

TEST_F(SyncGlueTest, AScheduledRefreshReplacesTheOneBefore) {
    PushScrivener(project_.package());
    Sent();
    // Gives the refresh something to read; on an unchanged project it would be silent whenever it
    // ran.
    Touch(5);
    window_->scheduleSyncProjectUpdate();
    queue_->advance(300ms);
    window_->scheduleSyncProjectUpdate();
    // The second call came at 300 ms, so the refresh is due at 800 ms and the clock now stands at
    // 799. Had the first call's timer survived, it would have fired at 500.
    queue_->advance(499ms);
    EXPECT_TRUE(Sent().empty());
    queue_->advance(1ms);
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_DATA_FROM_NATIVE"});
    // No second read follows, so the replaced timer is gone and not merely late.
    queue_->advance(1000ms);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SyncGlueTest, ChoosingAProjectAnswersThePageAndChangesNoSetting) {
    Post("BROWSE_SYNC_FOLDER");
    const auto panel = DialogOf<kit::OpenPanelRequest>();
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"scriv", "scrivx"}));
    EXPECT_FALSE(panel.allowsMultipleSelection);
    AnswerOpen({project_.scrivx()});
    const SentMessage answer = OnlySent();
    EXPECT_EQ(answer.name, "nativeComms:SYNC_BROWSE_RESULT");
    const Json::Value payload = Payload(answer);
    EXPECT_EQ(payload["path"], project_.scrivx());
    EXPECT_EQ(payload["isScrivener2"], false);
    // As in the data message, the representation is JSON text within the payload.
    EXPECT_TRUE(JsonParse(payload["externalRep"].asString()).value_or(Json::Value())["documents"].isMember(kScene));
    // The chosen project was read for the answer only. Syncing starts when the page pushes the
    // path as its setting.
    EXPECT_EQ(window_->scrivenerBridge(), nullptr);
    EXPECT_FALSE(window_->syncPath_.has_value());

    // Cancelled, or a file of another type: nothing. An unreadable project: the alert.
    Post("BROWSE_SYNC_FOLDER");
    // An empty list stands for a cancelled panel.
    AnswerOpen({});
    Post("BROWSE_SYNC_FOLDER");
    AnswerOpen({projects_.file("notes.txt")});
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(dialogs_->pending().empty());
    // The extension is right and the XML breaks off, so the file passes the check of its type and
    // fails in the reading.
    ScrivProject::Save(projects_.file("Broken.scrivx"), "<ScrivenerProject");
    Post("BROWSE_SYNC_FOLDER");
    AnswerOpen({projects_.file("Broken.scrivx")});
    const auto alert = DialogOf<kit::AlertRequest>();
    EXPECT_EQ(alert.messageText, "Ostrel Sendral");
    EXPECT_EQ(alert.informativeText,
              "Could not read Scrivener file.\nPlease select a Scrivener 3 project file. Syncing with earlier versions of "
              "Scrivener are not supported.");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(Sent().empty());

    // A project file past the reader's bound says so.
    AnswerAlert(0);
    // The bound is shared by the whole process, so it is saved here and put back before the
    // checks. At 64 bytes even the fixture's small project file is too large.
    const std::uint64_t bound = scrivener::maximumProjectFileBytes();
    scrivener::setMaximumProjectFileBytes(64);
    Post("BROWSE_SYNC_FOLDER");
    AnswerOpen({project_.scrivx()});
    scrivener::setMaximumProjectFileBytes(bound);
    EXPECT_EQ(DialogOf<kit::AlertRequest>().informativeText,
              "Could not read Scrivener file.\nThe project file is far larger than a Scrivener project can be, so it "
              "was not read.");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SyncGlueTest, TheEditorsVersionChoosesTheKindOfANewBridge) {
    // Set before the push, because the kind is chosen when the bridge is made.
    services_->editorVersion = "3.1.9";
    PushScrivener(project_.package());
    EXPECT_NE(dynamic_cast<LegacyScrivenerBridge*>(window_->scrivenerBridge()), nullptr);
    // The two kinds also write different representations: documentTree here, documentSac from the
    // newer bridge below.
    EXPECT_TRUE(SyncRep(OnlySent()).isMember("documentTree"));

    // 3.1.9 still gets the legacy bridge and 3.2.0 the newer one.
    services_->editorVersion = "3.2.0";
    PushScrivener(project_.scrivx());  // another path: a new bridge
    EXPECT_NE(dynamic_cast<ScrivenerBridge*>(window_->scrivenerBridge()), nullptr);
    EXPECT_TRUE(SyncRep(OnlySent()).isMember("documentSac"));
}

// ---- Ulysses

class UlyssesSyncGlueTest : public RequestFixture {
protected:
    // The credential store, preference delegate and workspace are shared by the whole process, so
    // each previous one is kept for TearDown to put back.
    void SetUp() override {
        RequestFixture::SetUp();
        // Keeps the tests' credentials in memory, away from the user's own store.
        credentials_ = std::make_shared<kit::InMemoryCredentialStore>();
        previousCredentials_ = kit::CredentialStore::install(credentials_);
        preferences_ = std::make_unique<OVBRGUserPreferenceDelegate>(std::make_shared<kit::UserDefaults>(""));
        previousPreferences_ = gUserPreferenceDelegate;
        gUserPreferenceDelegate = preferences_.get();
        // Authorization is held by the managers and not by a window. Without these resets a later
        // test would start authorised and miss the two authorization messages it expects.
        OVUlyssesManager::ResetAuthorization();
        OVLegacyUlyssesManager::ResetAuthorization();
        ulyssesWorkspace_ = std::make_shared<ostrel::test::SimulatedUlyssesWorkspace>(peer_);
        previousWorkspace_ = kit::Workspace::install(ulyssesWorkspace_);
        // The id of the new group is passed on as the parent of the next. The ids M, a and b are
        // given outright, so the tests can name them as root folder and documents.
        const std::string icloud = peer_.addGroup("", "iCloud");
        const std::string novel = peer_.addGroup(icloud, "Novel", "M");
        peer_.addSheet(novel, "Opening", {}, {}, "a");
        peer_.addSheet(novel, "Middle", {}, {}, "b");
    }

    void TearDown() override {
        // The bridges go first: their engines cancel requests on the queue.
        if (window_) window_->releaseSyncBridges();
        // Lets the cancelled requests finish while the simulated workspace and the preferences are
        // still installed.
        queue_->runUntilIdle();
        kit::Workspace::install(previousWorkspace_);
        // The global is a plain pointer into this fixture, so it must be put back before
        // preferences_ is destroyed.
        gUserPreferenceDelegate = previousPreferences_;
        kit::CredentialStore::install(previousCredentials_);
        // Comes last, because the base closes and drops the window whose bridges are released
        // above.
        RequestFixture::TearDown();
    }

    // Roots are the ids of groups, separated by commas as in "M,X"; none is sent as null.
    void PushUlysses(const std::optional<std::string>& roots) {
        Json::Value fields(Json::objectValue);
        fields["syncEnabled"] = true;
        fields["syncApplication"] = MacDocument::kSyncUlysses;
        fields["syncRootFolders"] = roots ? Json::Value(*roots) : Json::Value(Json::nullValue);
        Post("PUSH_SYNC_CONFIG_TO_NATIVE", fields);
    }

    // Declared before the workspace that is built on it, so it is destroyed after it.
    ostrel::test::SimulatedUlysses peer_;
    std::shared_ptr<ostrel::test::SimulatedUlyssesWorkspace> ulyssesWorkspace_;
    std::shared_ptr<kit::InMemoryCredentialStore> credentials_;

private:
    std::shared_ptr<kit::CredentialStore> previousCredentials_;
    std::unique_ptr<OVBRGUserPreferenceDelegate> preferences_;
    OVUserPreferenceDelegate* previousPreferences_ = nullptr;
    std::shared_ptr<kit::Workspace> previousWorkspace_;
};

TEST_F(UlyssesSyncGlueTest, RootFoldersAuthoriseReadAndWriteThroughTheBridge) {
    PushUlysses("M");
    std::vector<SentMessage> sent = Sent();
    // One push brings the request for authorization, its arrival and the first read, all within
    // one run of the queue. Asserted, because the entries are indexed next.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].name, "nativeComms:ULYSSES_AUTH_REQUESTED");
    EXPECT_EQ(sent[0].data, "");
    EXPECT_EQ(sent[1].name, "nativeComms:ULYSSES_AUTH_RECEIVED");
    EXPECT_EQ(sent[2].name, "nativeComms:SYNC_DATA_FROM_NATIVE");
    // Unlike Scrivener's message, the payload here is the representation itself, with no syncRep
    // around it.
    Json::Value rep = Payload(sent[2]);
    EXPECT_EQ(rep["documents"]["a"]["label"], "Opening");
    EXPECT_NE(dynamic_cast<UlyssesBridge*>(window_->ulyssesBridge()), nullptr);
    EXPECT_EQ(window_->ulyssesBridge()->rootFolders(), PlatformString("M"));

    Post("REQUEST_ULYSSES_TREE");
    // A single message: the authorization already given serves this request too.
    const SentMessage tree = OnlySent();
    EXPECT_EQ(tree.name, "nativeComms:ULYSSES_TREE_RESULT");
    EXPECT_TRUE(Payload(tree)["documents"].isMember("M"));

    rep["documents"]["a"]["label"] = "Opening, revised";
    Json::Value change(Json::objectValue);
    change["syncExternalRepresentation"] = JsonWriteCompact(rep);
    change["ignoredIds"] = "";
    Post("UPDATE_EXTERNAL_SYNC", change);
    sent = Sent();
    // How many progress messages come is left open, but there must be at least one before the
    // result. With four messages, the loop checks 0 to 2 as progress and leaves 3 for the result.
    ASSERT_GE(sent.size(), 2u);
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(sent[i].name, "nativeComms:EXTERNAL_SYNC_UPDATE_PROGRESS");
        const Json::Value progress = Payload(sent[i]);
        EXPECT_TRUE(progress["action"] == "Updating" || progress["action"] == "Reading") << Text(sent[i]);
        // Despite its name, percent is a fraction from 0 to 1.
        EXPECT_GE(progress["percent"].asDouble(), 0.0);
        EXPECT_LE(progress["percent"].asDouble(), 1.0);
    }
    EXPECT_EQ(sent.back().name, "nativeComms:EXTERNAL_SYNC_UPDATE_RESULT");
    EXPECT_TRUE(Payload(sent.back())["success"].asBool()) << Text(sent.back());
    // The simulated application itself holds the new title, so the write went all the way through.
    EXPECT_EQ(peer_.item("a").title, "Opening, revised");
}

TEST_F(UlyssesSyncGlueTest, WithoutRootFoldersNothingIsMadeOrAskedAndAMissingRootIsReportedOnce) {
    PushUlysses(std::nullopt);
    windowOf(*window_)->setActive(false);
    windowOf(*window_)->setActive(true);
    queue_->advance(3000ms);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(window_->ulyssesBridge(), nullptr);
    // Ulysses was not even asked for authorization.
    EXPECT_TRUE(peer_.requests().empty());

    // No group has this id. Authorization succeeds first, and only then is the root found missing.
    PushUlysses("gone");
    EXPECT_EQ(SentNames(), (std::vector<std::string>{"nativeComms:ULYSSES_AUTH_REQUESTED", "nativeComms:ULYSSES_AUTH_RECEIVED",
                                                     "nativeComms:SYNC_FILE_MISSING"}));
    Post("SYNC_RELOAD_REQUIRED");
    // The same absence is not reported twice.
    EXPECT_TRUE(Sent().empty());
    // The folders come back through the setting; the bridge stays and follows them.
    UlyssesBridgeProtocol* bridge = window_->ulyssesBridge();
    PushUlysses("M");
    // No authorization messages this time: the access given above still holds.
    EXPECT_EQ(SentNames(), std::vector<std::string>{"nativeComms:SYNC_DATA_FROM_NATIVE"});
    EXPECT_EQ(window_->ulyssesBridge(), bridge);
    PushUlysses(std::nullopt);
    // Called directly to bring the empty setting to the bridge, which is kept and only loses its
    // folders.
    window_->configureUlyssesBridge();
    EXPECT_EQ(bridge->rootFolders(), std::nullopt);
}

TEST_F(UlyssesSyncGlueTest, AnExistingBridgeKeepsItsKindWhenTheEditorChanges) {
    services_->editorVersion = "3.1.9";
    PushUlysses("M");
    EXPECT_NE(dynamic_cast<LegacyUlyssesBridge*>(window_->ulyssesBridge()), nullptr);
    services_->editorVersion = "3.4.0";
    // The roots differ from those before, so this is a real change of setting. For Scrivener a new
    // path makes a new bridge, but here the existing one is carried on with its kind.
    PushUlysses("M,X");
    EXPECT_NE(dynamic_cast<LegacyUlyssesBridge*>(window_->ulyssesBridge()), nullptr);
}

}  // namespace
}  // namespace app_test
