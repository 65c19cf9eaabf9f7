// The engine's commands, authorisation and reads against the simulated Ulysses.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpp/Sync/Ulysses/UlyssesFixture.h"
#include "support/CapturedLog.h"

namespace ostrel::test {
namespace {

// Runs engines through reads and commands against a small simulated library and checks three
// things: the requests that reached the simulator, the text handed to the handlers, and what is
// left in the stores, log and data folder. Requests are sent while the test code runs, but answers
// arrive when the main queue is pumped, so a test acts, pumps, then checks. Time-outs need the
// queue's clock to be advanced as well. Authorisation state is shared by all engines in the
// process, so tests that loop over cases reset it before building the next engine.
class UlyssesManagerTest : public UlyssesTest {
protected:
    void SetUp() override {
        UlyssesTest::SetUp();
        // addGroup and addSheet return the identifier of the new item, which later serves as the
        // key into the converted tree. iCloud and On My Mac are the two top-level groups, so an
        // unfiltered library read has two children under its root.
        icloud = peer.addGroup("", "iCloud");
        peer.addGroup("", "On My Mac");
        novel = peer.addGroup(icloud, "Novel", "M");
        // The order of the notes matters because note indexes are checked against it: Status is
        // note 0, the remark without a colon is note 1 and Plan is note 2. The remark yields no
        // property but still takes up an index.
        sheetA = peer.addSheet(novel, "Opening", {"Status: Done", "just a remark", "Plan:\nline1\nline2"}, {"draft"});
        sheetB = peer.addSheet(novel, "Middle");
        part = peer.addGroup(novel, "Part", "P");
        sheetC = peer.addSheet(part, "Inner");
        notes = peer.addGroup(icloud, "Notes", "X");
        sheetD = peer.addSheet(notes, "Idea", {"Due: 1 May"});
    }
    // The fixture's TearDown calls this first, while the test queue, workspace and stores are
    // still installed. An engine held anywhere else would outlive them, so tests keep theirs in
    // these two members or in a local variable.
    void destroyEngines() override {
        manager.reset();
        second.reset();
    }

    // Returns nothing if the handler was not called by the time the queue ran dry, which is how a
    // failed library read shows itself. A call with an empty text would come back as an empty
    // string instead, so callers can tell the two apart.
    std::optional<std::string> readEntireTree(OVUlyssesEngine& engine) {
        std::optional<std::string> tree;
        engine.SetEntireTreeHandler([&tree](const std::string& text) { tree = text; });
        engine.RequestEntireTreeUpdate();
        pump();
        // The handler holds a reference to the local variable above, so it has to be removed
        // before returning. A later answer would otherwise write into a dead stack frame.
        engine.SetEntireTreeHandler({});
        return tree;
    }
    // Takes the root identifiers as a comma-separated list whose first entry is the main root.
    // Unlike the library read, a failed manuscript read does call its handler, with an empty text,
    // so callers compare the result with an empty string rather than with nothing.
    std::optional<std::string> readManuscript(OVUlyssesEngine& engine, const std::string& roots) {
        std::optional<std::string> tree;
        engine.SetManuscriptTreeHandler([&tree](const std::string& text) { tree = text; });
        engine.RequestManuscriptTreeUpdate(roots);
        pump();
        engine.SetManuscriptTreeHandler({});
        return tree;
    }
    // Gives the simulator and the credential store the same token, so an engine built afterwards
    // finds it and sends its reads without an authorize request. Call it before building the
    // engine.
    void grantToken(const std::string& token = "stored-token") {
        peer.setToken(token);
        credentials->store("UlyssesAuthorizationToken", token);
    }

    std::string icloud, novel, part, notes, sheetA, sheetB, sheetC, sheetD;
    std::unique_ptr<OVUlyssesManager> manager;
    std::unique_ptr<OVUlyssesManager> second;
};

// Follows a first authorisation from start to finish: the version query, the authorize request
// that the first read sets off, and the token's path into the credential store and the later URLs.
TEST_F(UlyssesManagerTest, AuthorisesOnceAndSendsTheTokenWithEveryLaterCommand) {
    int requested = 0;
    int received = 0;
    OVUlyssesManager::RegisterAuthRequestCallback("w1", [&] { ++requested; });
    OVUlyssesManager::RegisterAuthReceivedCallback("w1", [&] { ++received; });
    // An empty callback is registered too, because calling an empty std::function throws.
    // Announcing the received token has to get past this entry and still reach w1 exactly once.
    OVUlyssesManager::RegisterAuthReceivedCallback("empty", {});

    manager = std::make_unique<OVUlyssesManager>();
    // No pump has run yet, so this shows that the constructor itself sends the version query. It
    // goes out with an empty access-token because no token is known at that point.
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].action, "get-version");
    EXPECT_NE(peer.requests()[0].url.find("?access-token=&silent-mode=YES&x-success="), std::string::npos);

    const std::optional<std::string> tree = readEntireTree(*manager);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(peer.actions(), (std::vector<std::string>{"get-version", "authorize", "get-root-items"}));
    const std::string& authorize = peer.requests()[1].url;
    EXPECT_NE(authorize.find("authorize?appname=Ostrel%20Sendral%203&silent-mode=YES&x-success="), std::string::npos);
    // The authorize request asks for a token, so it must not carry the parameter at all, not even
    // empty as the version query does.
    EXPECT_EQ(authorize.find("access-token"), std::string::npos);
    EXPECT_EQ(peer.requests()[2].param("access-token"), peer.token());
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(credentials->lookup("UlyssesAuthorizationToken"), peer.token());
    EXPECT_FALSE(preferences()->HasValue("UlyssesAuthorizationToken")) << "never written to the preferences";

    // Version 2 is known now: another window's engine asks nothing, and needs no new authorisation.
    peer.clearRequests();
    second = std::make_unique<OVUlyssesManager>();
    EXPECT_TRUE(readEntireTree(*second).has_value());
    EXPECT_EQ(peer.actions(), (std::vector<std::string>{"get-root-items"}));
    EXPECT_EQ(requested, 1);
    OVUlyssesManager::UnregisterAuthRequestCallback("w1");
    OVUlyssesManager::UnregisterAuthReceivedCallback("w1");
}

// Each row sets up what the two stores hold before the engine starts, then checks whether it had
// to ask for authorisation and where the token ended up. For example, in the second row the token
// sits in the preferences alone: no authorize goes out, the credential store holds tok-A
// afterwards and the preference is gone.
TEST_F(UlyssesManagerTest, FindsTheStoredTokenAndMovesAnOldPreferenceIntoTheCredentialStore) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // in the credential store
        std::optional<std::string> preference;
        bool storeReachable;
        bool expectAuthorize;
        std::optional<std::string> expectStored;
        bool expectPreferenceLeft;
    };
    const std::vector<Case> cases = {
        {"credential store", "tok-A", std::nullopt, true, false, "tok-A", false},
        {"preference moves", std::nullopt, "tok-A", true, false, "tok-A", false},
        {"store wins over preference", "tok-A", "old", true, false, "tok-A", true},
        {"store unreachable keeps the preference", std::nullopt, "tok-A", false, false, std::nullopt, true},
        {"an empty token is none", "", std::nullopt, true, true, "tok-A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The token is held in state shared by all engines, so without this reset a row would
        // start with the token of the row before and would not look into the stores.
        OVUlyssesManager::ResetAuthorization();
        manager.reset();
        // The store is made reachable first so that the clean-up and the row's own token really
        // get into it. The row's reachability is applied last, just before the engine is built.
        credentials->setReachable(true);
        credentials->remove("UlyssesAuthorizationToken");
        preferences()->RemoveValue("UlyssesAuthorizationToken");
        if (c.stored) credentials->store("UlyssesAuthorizationToken", *c.stored);
        if (c.preference) preferences()->SetString(*c.preference, "UlyssesAuthorizationToken");
        credentials->setReachable(c.storeReachable);
        // This is both the token the simulator accepts and the one it hands out on authorize, so
        // the last request must carry tok-A whichever way the engine came by it.
        peer.setToken("tok-A");
        peer.clearRequests();

        manager = std::make_unique<OVUlyssesManager>();
        EXPECT_TRUE(readEntireTree(*manager).has_value());
        const std::vector<std::string> actions = peer.actions();
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "authorize"), c.expectAuthorize ? 1 : 0);
        EXPECT_EQ(peer.requests().back().param("access-token"), "tok-A");
        // Made reachable again so that the lookup shows what the store holds, not that it cannot
        // be asked. In the unreachable row the result is still nothing, which proves the token was
        // not written there.
        credentials->setReachable(true);
        EXPECT_EQ(credentials->lookup("UlyssesAuthorizationToken"), c.expectStored);
        EXPECT_EQ(preferences()->HasValue("UlyssesAuthorizationToken"), c.expectPreferenceLeft);
    }
}

// With the store unreachable, the token from the authorize answer must serve both reads yet show
// up in no log line, preference or file. The check searches for the literal token, hence the
// distinctive text.
TEST_F(UlyssesManagerTest, ATokenTheCredentialStoreRefusesIsKeptInMemoryOnly) {
    TempDir home;
    ScopedEnvironment environment;
    environment.Set("HOME", home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        // These folders are placed below the temporary home, so the single recursive walk at the
        // end covers them along with anything written directly under HOME.
        environment.Set(name, home.file(name));
    }
    const std::string token = "tok-for-this-session";
    peer.setToken(token);
    credentials->setReachable(false);
    manager = std::make_unique<OVUlyssesManager>();
    CapturedLog log;
    EXPECT_TRUE(readEntireTree(*manager).has_value());
    // The manuscript read has to succeed, not just finish, because its converted copy is one of
    // the files searched below.
    EXPECT_FALSE(readManuscript(*manager, novel).value_or("").empty());
    const std::string out = log.text();
    EXPECT_EQ(peer.requests().back().param("access-token"), token) << "the session goes on with it";
    EXPECT_EQ(out.find(token), std::string::npos);
    EXPECT_FALSE(preferences()->HasValue("UlyssesAuthorizationToken"));
    credentials->setReachable(true);
    EXPECT_EQ(credentials->lookup("UlyssesAuthorizationToken"), std::nullopt);
    std::size_t files = 0;
    for (const std::string& root : {home.path(), dataHome()}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                ++files;
                EXPECT_EQ(ReadWholeFile(entry.path().string()).find(token), std::string::npos) << entry.path();
            }
        }
    }
    // Keeps the search from passing because there was nothing to search. The two reads leave at
    // least three files: the raw and the converted library tree from the first, and the converted
    // manuscript tree from the second.
    EXPECT_GE(files, 3u) << "the debug copies were written beside it";
}

// Two ways for authorisation to yield no token: Ulysses refuses, or it answers with an empty one.
// In both, the waiting reads must end, and the shared state must return to not requested and not
// granted, so that a later read can ask again.
TEST_F(UlyssesManagerTest, AFailedOrTokenlessAuthorisationEndsTheQueuedReadsAndAsksOnce) {
    for (const bool deny : {true, false}) {
        SCOPED_TRACE(deny ? "denied" : "no token in the answer");
        OVUlyssesManager::ResetAuthorization();
        credentials->remove("UlyssesAuthorizationToken");
        manager = std::make_unique<OVUlyssesManager>();
        // Lets the start-up traffic finish before the record is cleared. The exact action lists
        // below would otherwise contain requests that have nothing to do with the reads.
        pump();
        peer.clearRequests();
        if (deny) {
            peer.setMode("authorize", SimulatedUlysses::Mode::Fail);
        } else {
            peer.setAnswerOverride("authorize", {{"access-token", ""}});
        }
        {
            CapturedLog quiet;
            EXPECT_FALSE(readEntireTree(*manager).has_value());
            EXPECT_FALSE(OVUlyssesManager::Authorization().authorizationRequested);
            EXPECT_FALSE(OVUlyssesManager::Authorization().authorizationGranted);
            // Nothing went out without a token, so nothing met error 4 and asked again.
            EXPECT_EQ(peer.actions(), std::vector<std::string>{"authorize"});
            peer.clearRequests();
            // The library read above ended without calling its handler, while this one reports an
            // empty text. Two roots are given to show that the failed authorisation ends the whole
            // read: a single authorize goes out and no get-item follows for either root.
            EXPECT_EQ(readManuscript(*manager, novel + "," + notes), std::string()) << "the read ends with an error";
            EXPECT_EQ(peer.actions(), std::vector<std::string>{"authorize"});
            EXPECT_FALSE(manager->IsManuscriptReadRunning());
            EXPECT_FALSE(manager->TaskQueue().HasPendingTasks());
        }

        // Both the mode and the overridden answer are put back, since each pass of the loop set
        // one of them. The same engine then recovers by itself: its next read asks for
        // authorisation, gets a token and goes on to the library.
        peer.setMode("authorize", SimulatedUlysses::Mode::Answer);
        peer.clearAnswerOverride("authorize");
        peer.clearRequests();
        EXPECT_TRUE(readEntireTree(*manager).has_value());
        EXPECT_EQ(peer.actions(), (std::vector<std::string>{"authorize", "get-root-items"}));
    }
}

// An authorize request waits for a person, so it runs on the longer time-out. After the ordinary
// one has passed the request must still count as open, or a second prompt could appear while the
// first is on screen.
TEST_F(UlyssesManagerTest, AnUnansweredAuthorisationTimesOutSoItCanBeAskedAgain) {
    manager = std::make_unique<OVUlyssesManager>();
    pump();
    peer.setMode("authorize", SimulatedUlysses::Mode::Silent);
    manager->EnsureAuthorised();
    pump();
    EXPECT_TRUE(OVUlyssesManager::Authorization().authorizationRequested);
    queue->advance(OVXCallbackUrlDelegate::kRequestTimeout);
    EXPECT_TRUE(OVUlyssesManager::Authorization().authorizationRequested) << "the user may still be deciding";
    // The clock adds up: by the end of this step both time-outs have passed since the request was
    // sent, so the long one has surely expired.
    queue->advance(OVXCallbackUrlDelegate::kLongRequestTimeout);
    EXPECT_FALSE(OVUlyssesManager::Authorization().authorizationRequested);
    EXPECT_TRUE(manager->InFlightRequestIds().empty());
}

// The code is compared as text. 04 would equal 4 if it were parsed as a number and 40 would match
// on its first character, so these two rows rule out both shortcuts.
TEST_F(UlyssesManagerTest, ErrorCodeFourOfAReadAsksForAuthorisationAgain) {
    struct Case {
        std::string code;
        bool reauthorise;
    };
    for (const Case& c : std::vector<Case>{{"4", true}, {"04", false}, {"40", false}}) {
        SCOPED_TRACE(c.code);
        OVUlyssesManager::ResetAuthorization();
        grantToken("tok-" + c.code);
        manager = std::make_unique<OVUlyssesManager>();
        pump();
        peer.setToken("other");  // Ulysses forgot us
        // The list is cleared here so that entry 0 is the manuscript read, whose URL supplies the
        // request identifier for the answer written by hand.
        peer.clearRequests();
        // The error answer is written here, to give it the code under test.
        workspace->holdAnswers(true);
        manager->SetManuscriptTreeHandler([](const std::string&) {});
        manager->RequestManuscriptTreeUpdate(novel);
        ASSERT_EQ(peer.requests().size(), 1u);
        const std::string id = OVXCallbackUrlDelegate::RequestIdOfUrl(peer.requests()[0].url);
        // The simulator's own answer is thrown away, so the request gets the hand-written one
        // alone. Holding is then switched off, because the authorize request that may follow needs
        // a real answer.
        workspace->dropHeld();
        workspace->holdAnswers(false);
        {
            CapturedLog log;
            gXCallbackUrlDelegate->ReceiveResponse("marrowvale://x-callback-url/" + id + "/error?errorCode=" +
                                                   c.code + "&errorMessage=Not%20authorized");
            EXPECT_EQ(log.text(), "Ulysses: X-callback error: " + c.code + " (Not authorized)\n");
        }
        // Checked before pumping: the stored token is dropped while the error answer is being
        // handled, not in some later step. By the time the pump has run, a new token would be in
        // its place.
        EXPECT_EQ(OVUlyssesManager::Authorization().accessToken.empty(), c.reauthorise);
        pump();
        const std::vector<std::string> actions = peer.actions();
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "authorize"), c.reauthorise ? 1 : 0);
        if (c.reauthorise) {
            EXPECT_EQ(credentials->lookup("UlyssesAuthorizationToken"), "other") << "the new token replaces the old";
        }
        manager.reset();
    }
}

// Checks the shape of the converted library: documents holds the properties of each item by
// identifier, and documentSac holds the parent and the ordered children. The debug copies are
// compared with the same read.
TEST_F(UlyssesManagerTest, ConvertsTheWholeLibraryAndWritesTheDebugCopiesOnce) {
    grantToken();
    const std::string odd = peer.addGroup("", "Odd", "ODD");
    // An item without a lifetime identifier is dropped together with all it contains. The sheet
    // added below it is there to show that it does not surface elsewhere in the tree.
    peer.item(odd).hasLifetimeIdentifier = false;
    peer.addSheet(odd, "Under the odd one", {}, {}, "UNDER");
    manager = std::make_unique<OVUlyssesManager>();
    const std::optional<std::string> text = readEntireTree(*manager);
    ASSERT_TRUE(text.has_value());
    const Json::Value tree = Parse(*text);

    Json::Value top = tree["documentSac"]["treeRoot"];
    EXPECT_TRUE(top["super"].isNull());
    ASSERT_EQ(top["children"].size(), 2u) << "the root without a lifetime identifier is left out";
    EXPECT_FALSE(tree["documents"].isMember("ODD"));
    EXPECT_FALSE(tree["documents"].isMember("UNDER"));
    EXPECT_FALSE(tree["documentSac"].isMember("UNDER"));
    EXPECT_EQ(tree["documents"][icloud]["type"], "Folder");
    EXPECT_EQ(tree["documents"][novel]["label"], "Novel");
    EXPECT_EQ(tree["documents"][sheetA]["type"], "Text");
    EXPECT_EQ(tree["documents"][sheetA]["titleType"], "heading1");
    EXPECT_EQ(tree["documents"][sheetA]["properties"]["title"], "Opening");
    EXPECT_FALSE(tree["documents"][sheetA].isMember("keywords")) << "keywords come with the manuscript only";
    Json::Value children(Json::arrayValue);
    for (const std::string& id : {sheetA, sheetB, part}) children.append(id);
    EXPECT_EQ(tree["documentSac"][novel]["children"], children) << "sheets first, then groups";
    EXPECT_EQ(tree["documentSac"][novel]["super"], icloud);

    const std::string raw = dataPath("Logs/Ulysses/raw_entire_tree.json");
    const std::string converted = dataPath("Logs/Ulysses/converted_entire_tree.json");
    ASSERT_TRUE(FileExists(raw));
    EXPECT_EQ(Parse(ReadWholeFile(converted)), tree);
    const std::string firstRaw = ReadWholeFile(raw);
    // The raw copy still mentions the sheet that conversion dropped, which shows that it is
    // written from the answer before any filtering.
    EXPECT_NE(firstRaw.find("Under the odd one"), std::string::npos) << "the answer as it came";
    // A change in the library separates the two results: the second read returns the new title,
    // while the raw file keeps the text of the first read.
    peer.item(novel).title = "Renamed";
    EXPECT_EQ(Parse(*readEntireTree(*manager))["documents"][novel]["label"], "Renamed");
    EXPECT_EQ(ReadWholeFile(raw), firstRaw) << "an existing copy is left alone";
}

// Calls the conversion directly with hand-made items, so that types and flags can be combined in
// ways the simulator does not produce. The exact title On My Mac makes a Folder whatever the type
// says; in lower case the item keeps its own type.
TEST_F(UlyssesManagerTest, KindsFollowTitleAndTypeAndDocumentsHaveNoChildren) {
    grantToken();
    manager = std::make_unique<OVUlyssesManager>();
    pump();
    Json::Value items(Json::arrayValue);
    const auto item = [](const std::string& id, const std::string& type, const std::string& title) {
        Json::Value value(Json::objectValue);
        value["identifier"] = id;
        value["hasLifetimeIdentifier"] = 1;
        value["type"] = type;
        value["title"] = title;
        return value;
    };
    items.append(item("mac", "weird", "On My Mac"));
    items.append(item("lower", "weird", "on my mac"));
    Json::Value document = item("doc", "document", "A document");
    document["sheets"].append(item("inner", "sheet", "Inner"));
    items.append(document);
    items.append(item("zero", "group", "Zero"));
    // Index 3 is the item with the identifier zero. The flag comes as a number here, so 1 has to
    // count as true and 0 as false; this item must therefore be missing from the result.
    items[3]["hasLifetimeIdentifier"] = 0;
    const Json::Value tree = manager->ConvertTree(items, true);
    EXPECT_EQ(tree["documents"]["mac"]["type"], "Folder");
    EXPECT_EQ(tree["documents"]["lower"]["type"], "weird");
    EXPECT_EQ(tree["documents"]["doc"]["type"], "document");
    EXPECT_EQ(tree["documentSac"]["doc"]["children"], Json::Value(Json::arrayValue));
    EXPECT_FALSE(tree["documents"].isMember("inner"));
    EXPECT_FALSE(tree["documents"].isMember("zero"));
}

TEST_F(UlyssesManagerTest, ReadsTheManuscriptWithNotesAsPropertiesAndServesUnchangedSheetsFromTheCache) {
    grantToken();
    peer.item(sheetA).notes.push_back("Status: Later");  // a later note of the same name wins
    peer.item(sheetB).notes = {"Plan: x"};
    manager = std::make_unique<OVUlyssesManager>();
    // The stray commas leave empty entries at the front, in the middle and at the end. They must
    // be skipped: the main root is the first entry that is not empty, here the novel, not simply
    // the first entry.
    const std::optional<std::string> text = readManuscript(*manager, "," + novel + ",," + notes + ",");
    ASSERT_TRUE(text.has_value());
    const Json::Value tree = Parse(*text);
    EXPECT_EQ(manager->MainRootFolderId(), novel);
    EXPECT_EQ(manager->OtherRootFolderIds(), std::vector<std::string>{notes});

    Json::Value roots(Json::arrayValue);
    roots.append(novel);
    roots.append(notes);
    EXPECT_EQ(tree["documentSac"]["treeRoot"]["children"], roots);
    // The main root becomes the DraftFolder and hangs directly below treeRoot, although in the
    // library its parent is iCloud. Any further root stays a plain Folder.
    EXPECT_EQ(tree["documents"][novel]["type"], "DraftFolder");
    EXPECT_EQ(tree["documentSac"][novel]["super"], "treeRoot");
    EXPECT_EQ(tree["documents"][notes]["type"], "Folder");
    const Json::Value& a = tree["documents"][sheetA];
    EXPECT_EQ(a["properties"]["title"], "Opening");
    EXPECT_EQ(a["properties"]["Status"], "Later");
    EXPECT_EQ(a["properties"]["Plan"], "line1\nline2");
    EXPECT_EQ(a["keywords"][0], "draft");
    // The index belongs to the note that supplied the value. Status appears as notes 0 and 3 and
    // the later one wins, so 3 is the position to write to. An unknown name or sheet gives -1.
    EXPECT_EQ(manager->GetNoteIndex(sheetA, "Status"), 3);
    EXPECT_EQ(manager->GetNoteIndex(sheetA, "Plan"), 2);
    EXPECT_EQ(manager->GetNoteIndex(sheetA, "Nothing"), -1);
    EXPECT_EQ(manager->GetNoteIndex("nobody", "Status"), -1);
    EXPECT_EQ(tree["documents"][sheetC]["properties"]["title"], "Inner");
    EXPECT_EQ(Parse(ReadWholeFile(dataPath("Logs/Ulysses/converted_manuscript_tree.json"))), tree);

    // Unchanged tokens: only the folders are read again, the sheets come from the cache.
    peer.item(sheetB).notes = {"Plan: changed"};  // changed without a new token: the cache must serve
    peer.clearRequests();
    const Json::Value again = Parse(*readManuscript(*manager, novel + "," + notes));
    // One get-item for each of the two roots and no read-sheet: a folder's answer carries the
    // change tokens of its sheets, and these decide whether a cached sheet is still good.
    EXPECT_EQ(peer.actions(), (std::vector<std::string>{"get-item", "get-item"}));
    EXPECT_EQ(again, tree);

    // A changed token reads that sheet alone.
    peer.item(sheetB).changeToken += 1;
    peer.clearRequests();
    const Json::Value third = Parse(*readManuscript(*manager, novel + "," + notes));
    EXPECT_EQ(peer.actions(), (std::vector<std::string>{"get-item", "get-item", "read-sheet"}));
    EXPECT_EQ(third["documents"][sheetB]["properties"]["Plan"], "changed");
}

// When a sheet cannot be read, its last good title, notes and keywords are still shown, but the
// note positions are forgotten. Showing old text does no harm, whereas writing by an old position
// could change the wrong note.
TEST_F(UlyssesManagerTest, ASheetWhoseReadFailsShowsItsLastGoodReadAndForgetsWhereItsNotesAre) {
    grantToken();
    struct Case {
        const char* name;
        std::optional<std::string> answer;  // the "sheet" Ulysses answers; nothing: an error answer
    };
    const std::vector<Case> cases = {
        {"an error answer", std::nullopt},
        {"not JSON", "{\"title\": "},
        {"not an object", "[\"Status: Done\"]"},
        {"notes that are no list", "{\"title\": \"Opening\", \"notes\": \"Status: Done\", \"changeToken\": \"9\"}"},
    };
    const auto failReads = [this](const Case& c) {
        if (c.answer) {
            peer.setAnswerOverride("read-sheet", {{"sheet", *c.answer}});
        } else {
            peer.setMode("read-sheet", SimulatedUlysses::Mode::Fail);
        }
    };
    const auto answerReads = [this] {
        peer.setMode("read-sheet", SimulatedUlysses::Mode::Answer);
        peer.clearAnswerOverride("read-sheet");
    };
    CapturedLog quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<OVUlyssesManager>();
        const Json::Value first = Parse(readManuscript(*manager, novel).value_or(""));
        ASSERT_EQ(manager->GetNoteIndex(sheetA, "Status"), 0);

        // In Ulysses a note goes in front of the others; then the sheet cannot be read.
        std::vector<std::string>& sheetNotes = peer.item(sheetA).notes;
        // The new note pushes Status from position 0 to 1. An engine that still trusted 0 would
        // now point at the note written in Ulysses.
        sheetNotes.insert(sheetNotes.begin(), "Written in Ulysses");
        peer.item(sheetA).changeToken += 1;
        // The failure applies to all sheet reads, but only this sheet has a new change token. The
        // others come from the cache, so the second read succeeds as a whole.
        failReads(c);
        const Json::Value second = Parse(readManuscript(*manager, novel).value_or(""));
        EXPECT_EQ(second["documents"][sheetA]["properties"], first["documents"][sheetA]["properties"]);
        EXPECT_EQ(second["documents"][sheetA]["keywords"], first["documents"][sheetA]["keywords"]);
        EXPECT_EQ(manager->GetNoteIndex(sheetA, "Status"), -1) << "where its notes are is no longer known";

        // A sheet never read well has nothing to show: the read ends with an error.
        manager = std::make_unique<OVUlyssesManager>();
        EXPECT_EQ(readManuscript(*manager, novel), std::string());

        answerReads();
        const Json::Value good = Parse(readManuscript(*manager, novel).value_or(""));
        EXPECT_EQ(good["documents"][sheetA]["properties"]["Status"], "Done");
        EXPECT_EQ(manager->GetNoteIndex(sheetA, "Status"), 1);
        // Takes the extra note out again and raises the change token, so that the next case starts
        // with Status at position 0.
        sheetNotes.erase(sheetNotes.begin());
        peer.item(sheetA).changeToken += 1;
    }
}

// Reads twice with one engine, with a sheet removed and a root deselected in between. Whatever the
// second read does not meet must not linger from the first, even though sheets are cached between
// reads.
TEST_F(UlyssesManagerTest, EachManuscriptReadStartsAfresh) {
    grantToken();
    manager = std::make_unique<OVUlyssesManager>();
    ASSERT_TRUE(readManuscript(*manager, novel + "," + notes).has_value());
    peer.item(sheetB).inTrash = true;
    peer.item(novel).sheets.erase(std::find(peer.item(novel).sheets.begin(), peer.item(novel).sheets.end(), sheetB));
    const Json::Value tree = Parse(*readManuscript(*manager, novel));
    EXPECT_FALSE(tree["documents"].isMember(sheetB)) << "an item gone from Ulysses is gone from the read";
    EXPECT_FALSE(tree["documents"].isMember(notes)) << "a root no longer chosen is gone";
    EXPECT_EQ(tree["documentSac"]["treeRoot"]["children"].size(), 1u);
}

TEST_F(UlyssesManagerTest, AFailedRootLeavesAGapAndAFailedMainRootGivesAnEmptyText) {
    grantToken();
    const std::string third = peer.addGroup(icloud, "Third", "Y");
    peer.addSheet(third, "Y sheet");
    manager = std::make_unique<OVUlyssesManager>();
    CapturedLog quiet;
    // The failing root stays in the list of children under treeRoot, in its place between the
    // other two, but has no entry in documents and brings none of its sheets. Readers of the tree
    // must therefore expect child identifiers without a document.
    peer.failFor("get-item", notes);
    const Json::Value tree = Parse(*readManuscript(*manager, novel + "," + notes + "," + third));
    Json::Value roots(Json::arrayValue);
    for (const std::string& id : {novel, notes, third}) roots.append(id);
    EXPECT_EQ(tree["documentSac"]["treeRoot"]["children"], roots);
    EXPECT_FALSE(tree["documents"].isMember(notes));
    EXPECT_FALSE(tree["documents"].isMember(sheetD));
    EXPECT_TRUE(tree["documents"].isMember(third));

    peer.failFor("get-item", novel);
    EXPECT_EQ(readManuscript(*manager, novel + "," + third), std::string());
    // A main root answer that merges nothing counts as failed too.
    peer.setAnswerOverride("get-item", {{"item", "{\"identifier\": \"elsewhere\"}"}});
    EXPECT_EQ(readManuscript(*manager, third), std::string());
}

TEST_F(UlyssesManagerTest, AnswersOfTheWrongShapeAreSkippedWithoutHarm) {
    grantToken();
    struct Case {
        const char* action;
        const char* member;
        const char* json;
    };
    // The rows go from text that is no JSON, through the wrong kind of container, to single
    // members of the wrong type inside a good answer. One item calls itself treeRoot, the key the
    // converted tree uses for its own top node.
    const std::vector<Case> cases = {
        {"get-root-items", "items", "not json"},
        {"get-root-items", "items", "{\"an\": \"object\"}"},
        {"get-root-items", "items",
         "[1, \"x\", null, {\"identifier\": [1], \"hasLifetimeIdentifier\": true},"
         " {\"identifier\": \"G\", \"hasLifetimeIdentifier\": \"yes\"},"
         " {\"identifier\": \"H\", \"hasLifetimeIdentifier\": true, \"type\": \"group\", \"title\": {},"
         " \"sheets\": [{\"identifier\": \"S\"}]},"
         " {\"identifier\": \"treeRoot\", \"hasLifetimeIdentifier\": true, \"type\": \"group\", \"title\": \"t\"},"
         " {\"identifier\": \"K\", \"hasLifetimeIdentifier\": true, \"type\": \"group\", \"title\": 7,"
         " \"sheets\": \"no\", \"containers\": {\"a\": 1}, \"changeToken\": [2]}]"},
        {"get-item", "item", "[\"an array\"]"},
        {"get-item", "item", "{\"identifier\": \"M\", \"hasLifetimeIdentifier\": true, \"type\": \"group\","
                             " \"title\": \"Novel\", \"sheets\": [{\"identifier\": \"s\", \"hasLifetimeIdentifier\":"
                             " true, \"type\": \"sheet\", \"title\": \"T\", \"titleType\": {}}, 5]}"},
        {"read-sheet", "sheet", "[]"},
        {"read-sheet", "sheet", "{\"title\": 5, \"notes\": [1, {\"a\": \"b\"}, \"Status: ok\"], \"keywords\": \"x\","
                                " \"changeToken\": {}}"},
        {"read-sheet", "sheet", "{\"notes\": \"Status: not a list\"}"},
    };
    manager = std::make_unique<OVUlyssesManager>();
    pump();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + ": " + c.json);
        peer.setAnswerOverride(c.action, {{c.member, c.json}});
        readEntireTree(*manager);
        const std::optional<std::string> text = readManuscript(*manager, novel);
        // The manuscript handler must be called whatever the answer looked like. The text may be
        // empty, meaning the read failed, but if there is any it has to parse.
        ASSERT_TRUE(text.has_value());
        if (!text->empty()) {
            Parse(*text);
        }
        peer.clearAnswerOverride(c.action);
    }
    // The reads still work afterwards.
    EXPECT_TRUE(readEntireTree(*manager).has_value());
}

TEST_F(UlyssesManagerTest, LostAnswersTimeOutAndAMissingUlyssesFailsAtOnce) {
    grantToken();
    manager = std::make_unique<OVUlyssesManager>();
    pump();
    CapturedLog log;

    // Ulysses goes quiet: the read gives up after the time-out, and the queue goes on.
    peer.setMode("get-item", SimulatedUlysses::Mode::Silent);
    // Starts the read by hand because the helper pumps and then removes its handler, while this
    // test has to look at the state between the pump and the time-out.
    std::optional<std::string> text;
    manager->SetManuscriptTreeHandler([&text](const std::string& t) { text = t; });
    manager->RequestManuscriptTreeUpdate(novel);
    pump();
    EXPECT_FALSE(text.has_value());
    EXPECT_TRUE(manager->IsManuscriptReadRunning());
    queue->advance(OVXCallbackUrlDelegate::kRequestTimeout);
    EXPECT_EQ(text, std::string()) << "the main root was not read";
    EXPECT_FALSE(manager->IsManuscriptReadRunning());
    EXPECT_TRUE(manager->InFlightRequestIds().empty());
    EXPECT_EQ(gXCallbackUrlDelegate->PendingCount(), 0u);

    // Ulysses is not installed: no waiting at all.
    peer.setMode("get-item", SimulatedUlysses::Mode::Answer);
    workspace->setInstalled(false);
    // Cleared so that the empty text expected below can come from the second read alone, not be
    // left over from the time-out.
    text.reset();
    manager->SetManuscriptTreeHandler([&text](const std::string& t) { text = t; });
    manager->RequestManuscriptTreeUpdate(novel);
    pump();
    EXPECT_EQ(text, std::string());
    // The clock is not advanced in this part. The failure arrived by pumping alone, and no timer
    // was left behind for a request that could not be sent.
    EXPECT_EQ(queue->pendingTimers(), 0u);
    const std::string out = log.text();
    EXPECT_NE(out.find("Ulysses: X-callback error: -1"), std::string::npos);
    EXPECT_NE(out.find("Ulysses: X-callback error: -2"), std::string::npos);
    // The token travels as a URL parameter, so a log without the parameter's name shows that the
    // request URLs were not written to it.
    EXPECT_EQ(out.find("access-token"), std::string::npos);
}

// Destroys an engine while its authorize answer is still on the way. The destructor has to
// withdraw the request and clear the shared requested flag; otherwise the late answer would call
// into freed memory, and other engines would wait for an authorisation nobody is pursuing.
TEST_F(UlyssesManagerTest, AnEngineThatGoesAwayNeverHearsItsLateAnswers) {
    manager = std::make_unique<OVUlyssesManager>();
    pump();
    workspace->holdAnswers(true);
    manager->SetEntireTreeHandler([](const std::string&) { ADD_FAILURE() << "answer reached a freed engine"; });
    manager->RequestEntireTreeUpdate();
    ASSERT_EQ(peer.actions().back(), "authorize");
    EXPECT_TRUE(OVUlyssesManager::Authorization().authorizationRequested);
    manager.reset();
    EXPECT_FALSE(OVUlyssesManager::Authorization().authorizationRequested)
        << "another window may ask for authorisation again";
    EXPECT_EQ(gXCallbackUrlDelegate->PendingCount(), 0u);
    // One held answer is delivered for a request that is no longer pending. It must be dropped, so
    // the authorisation stays not granted even though the answer would have carried a token.
    EXPECT_EQ(workspace->flush(), 1u);
    pump();
    EXPECT_FALSE(OVUlyssesManager::Authorization().authorizationGranted);

    // The next engine asks again and gets through.
    workspace->holdAnswers(false);
    manager = std::make_unique<OVUlyssesManager>();
    EXPECT_TRUE(readEntireTree(*manager).has_value());
}

// Both engines report the share of finished tasks after each task has run. The current one leaves
// out reports that fall into a 2% step already reported, which makes no difference with three
// tasks but does with a hundred.
TEST_F(UlyssesManagerTest, ReportsProgressInBucketsAndTheLegacyEngineAfterEveryTask) {
    grantToken();
    const auto makeEngine = [](bool legacy) -> std::unique_ptr<OVUlyssesEngine> {
        if (legacy) {
            return std::make_unique<OVLegacyUlyssesManager>();
        }
        return std::make_unique<OVUlyssesManager>();
    };
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "current");
        std::unique_ptr<OVUlyssesEngine> engine = makeEngine(legacy);
        pump();
        std::vector<std::pair<std::string, double>> reports;
        const auto record = [&reports](const std::string& label, double fraction) {
            reports.emplace_back(label, fraction);
        };
        // Three commands, one after the other: "done" counts only what was answered.
        engine->SetProgressHandler(record);
        for (const std::string& id : {sheetA, sheetB, sheetC}) {
            engine->AddTask(kUlyssesLevelUpdate, id + "-title", [&engine, id] { engine->SetTitle("Text", id, "T", ""); });
        }
        pump();
        ASSERT_EQ(reports.size(), 3u);
        // The first report comes when the first command has been sent but not answered, so 0 of 3
        // are done. The next two follow one answer each, giving 1/3 and 2/3; the last answer
        // starts no further task and so brings no report of 1.
        EXPECT_EQ(reports[0], std::make_pair(std::string("Updating"), 0.0));
        EXPECT_DOUBLE_EQ(reports[1].second, 1.0 / 3.0);
        EXPECT_DOUBLE_EQ(reports[2].second, 2.0 / 3.0);

        // 101 tasks that send nothing: the current engine reports each 2% bucket once.
        engine = makeEngine(legacy);
        reports.clear();
        engine->SetProgressHandler(record);
        // The outer task adds the other 100 while it runs, so the total is already 101 when it is
        // first reported. One task is just under 1%, so about two share a 2% step: the current
        // engine makes 50 reports, the legacy one 101, and both end at exactly 1.
        engine->AddTask(kUlyssesLevelRead, "outer", [&engine] {
            for (int i = 0; i < 100; ++i) {
                engine->AddTask(kUlyssesLevelRead, "inner-" + std::to_string(i), [] {});
            }
        });
        pump();
        EXPECT_EQ(reports.size(), legacy ? 101u : 50u);
        EXPECT_EQ(reports.back(), std::make_pair(std::string("Reading"), 1.0));
    }
}

}  // namespace
}  // namespace ostrel::test
