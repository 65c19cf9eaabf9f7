// The page's announcement and the start-up series for each kind of window,
// and what the window does with the page's pushes.
#include "App/DocumentTypes.h"
#include "App/NotificationNames.h"
#include "App/PreferenceManager.h"
#include "PageFixture.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "kit/NotificationCenter.h"
#include "support/ZipFixture.h"

namespace app_test {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

constexpr char kSentry[] = "nativeComms:ENABLE_SENTRY_LOG";
constexpr char kPreferences[] = "nativeComms:PREFERENCE_DATA_FROM_NATIVE";
constexpr char kServer[] = "nativeComms:SET_FONT_SERVER_URL";
constexpr char kSteps[] = "nativeComms:SET_COMPLETED_TUTORIAL_STEPS";
constexpr char kSilenced[] = "nativeComms:SET_TUTORIAL_SILENCED";
constexpr char kUpdate[] = "nativeComms:CHECK_FOR_LICENSED_UPDATE_RESPONSE";
constexpr char kNotes[] = "nativeComms:SHOW_RELEASE_NOTES";

class HandshakeTest : public PageFixture {
protected:
    // The announcement; the series it sends, then what the main queue adds.
    Names AnnounceAndCollect(MacDocument& document) {
        // Work left over from opening the window is run first and its messages are dropped, so
        // that what follows comes from this announcement alone.
        queue_->runUntilIdle();
        ForgetSent(document);
        Announce(document);
        Names names = SentNames(document);
        names.push_back("|");
        queue_->runUntilIdle();
        const Names all = SentNames(document);
        // names already holds the direct messages plus the "|", so its size less one is the index
        // in all where the queued messages begin. For the welcome window that is 6 - 1 = 5, and
        // the copy starts at the update response. SentNames must still list the earlier messages
        // for this to hold, so nothing may be forgotten between the two calls.
        names.insert(names.end(), all.begin() + static_cast<long>(names.size() - 1), all.end());
        return names;
    }

    std::shared_ptr<MacDocument> OpenExample(const std::string& editorVersion) {
        // Set before the message is posted, because the version decides whether the example goes
        // out as plain or as sample data.
        services_->editorVersion = editorVersion;
        Json::Value message(Json::objectValue);
        message["exampleName"] = "Example_One.ostrel";
        Post(*welcome_, message, "WELCOME_OPEN_EXAMPLE_FILE");
        return welcome_;
    }
};

TEST_F(HandshakeTest, EachKindOfWindowGetsItsSeriesInOrder) {
    kit::UserDefaults::standard()->setString("intro,views", std::string(kCompletedTutorialStepsKey));
    services_->releaseNotesDue = true;
    const Names welcome = AnnounceAndCollect(*welcome_);
    // Five messages go out during the announcement; the update response and the release notes come
    // from the main queue. The notes are there because releaseNotesDue is set, and
    // SET_TUTORIAL_SILENCED is absent because its default is set further down.
    EXPECT_EQ(welcome, (Names{kSentry, kPreferences, kServer, "nativeComms:WELCOME_UPDATE_ALL", kSteps, "|", kUpdate,
                              kNotes}));
    EXPECT_FALSE(welcome_->initialVeradureDataSent());
    // Index 2 is the server address, by the order just checked. Sent keeps the data in its Base64
    // form, so it is decoded here, while LastData below is compared with plain text.
    EXPECT_EQ(Base64DecodeString(Sent(*welcome_)[2].data), "http://127.0.0.1:4242/");
    EXPECT_EQ(LastData(*welcome_, kSteps), "intro,views");
    const std::optional<Json::Value> welcomeData = JsonParse(*LastData(*welcome_, "nativeComms:WELCOME_UPDATE_ALL"));
    ASSERT_TRUE(welcomeData);
    EXPECT_TRUE(welcomeData->isMember("exampleFiles"));

    services_->releaseNotesDue = false;
    kit::UserDefaults::standard()->setBool(true, std::string(kTutorialSilencedKey));
    struct Case {
        std::string name;
        std::function<std::shared_ptr<MacDocument>()> open;
        std::string data;
    };
    const std::string zip = temp_.file("older.ostrelzip");
    ostrel::test::WriteZip(zip, {ostrel::test::ZipFile("veradure.json", "{\"fileVersion\":2}")});
    WriteWholeFile(temp_.file("plan.tsf"), "{\"fileVersion\":11,\"tsf\":1}");
    // Each window is opened by a function, not up front, so that the editor version set by
    // OpenExample is the one in force when that case is announced. 3.1.9 and 3.2.0 lie on the two
    // sides of the change to the sample message.
    const Case cases[] = {
        {"file", [&] { return Open(WriteDocument("plan.ostrel", "{\"fileVersion\":11}")); }, "nativeComms:DATA_FROM_NATIVE"},
        {"standard", [&] { return Open(temp_.file("plan.tsf")); }, "nativeComms:STANDARD_DATA_FROM_NATIVE"},
        {"older zip", [&] { return Open(zip); }, "nativeComms:V2_DATA_FROM_NATIVE"},
        {"example with 3.1.9", [&] { return OpenExample("3.1.9"); }, "nativeComms:DATA_FROM_NATIVE"},
        {"example with 3.2.0", [&] { return OpenExample("3.2.0"); }, "nativeComms:SAMPLE_DATA_FROM_NATIVE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<MacDocument> document = c.open();
        ASSERT_NE(document, nullptr);
        // A new page of the window: its announcement brings the full data again.
        EXPECT_EQ(AnnounceAndCollect(*document),
                  (Names{kSentry, kPreferences, kServer, c.data, kSteps, kSilenced, "|", kUpdate}));
        EXPECT_EQ(LastData(*document, c.data), document->jsonData());
        EXPECT_TRUE(document->initialVeradureDataSent());
    }
}

TEST_F(HandshakeTest, AReadIntoAnAnnouncedPageSendsAtOnceAndLaterSeriesCarryUpdates) {
    Announce(*welcome_);
    ForgetSent(*welcome_);
    WriteWholeFile(temp_.file("plan.tsf"), "{\"fileVersion\":11,\"tsf\":1}");
    // The file is read into the welcome window itself, whose page has already announced itself, so
    // the data need not wait for another announcement.
    ASSERT_EQ(Open(temp_.file("plan.tsf")), welcome_);
    EXPECT_EQ(LastData(*welcome_, "nativeComms:STANDARD_DATA_FROM_NATIVE"), "{\"fileVersion\":11,\"tsf\":1}");
    // After the page's own push the held data is the current form.
    Push(*welcome_, "{\"fileVersion\":11,\"tsf\":2}");
    // Forgetting first gives the last check of this part its meaning, since
    // STANDARD_DATA_FROM_NATIVE was sent for the read above.
    ForgetSent(*welcome_);
    Post(*welcome_, Json::Value(Json::objectValue), "SAMPLE_LOADED");
    EXPECT_EQ(LastData(*welcome_, "nativeComms:DATA_UPDATE_FROM_NATIVE"), "{\"fileVersion\":11,\"tsf\":2}");
    EXPECT_FALSE(LastData(*welcome_, "nativeComms:STANDARD_DATA_FROM_NATIVE"));
    // Nothing before an announcement.
    auto fresh = std::dynamic_pointer_cast<MacDocument>(controller().openUntitledDocumentAndDisplay(true, nullptr));
    // The queue is emptied before the two calls, so they are made on a fully opened window whose
    // page has simply not announced itself.
    queue_->runUntilIdle();
    fresh->sendInitialData();
    fresh->preferenceUpdateRequired();
    EXPECT_TRUE(Sent(*fresh).empty());
}

TEST_F(HandshakeTest, AnEmptyPushNeverReachesASavedFile) {
    const std::string path = WriteDocument("plan.ostrel", "{\"fileVersion\":11,\"n\":1}");
    const auto document = Open(path);
    Push(*document, "");
    EXPECT_EQ(document->jsonData(), "{\"fileVersion\":11,\"n\":1}");
    EXPECT_FALSE(document->isDocumentEdited());
    // The empty push is dropped, yet it leaves a backup of the file under its own name; the held
    // JSON and the edited mark stay as they were.
    EXPECT_EQ(SpecialBackups(), std::vector<std::string>{"plan.ostrel"});
    Json::Value noJson(Json::objectValue);
    Post(*document, noJson, "PUSH_DATA_TO_NATIVE");
    EXPECT_EQ(document->jsonData(), "{\"fileVersion\":11,\"n\":1}");
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(HandshakeTest, APushShrinkingBelowHalfInUtf16UnitsKeepsTheFileFirst) {
    const std::string path = WriteDocument("plan.ostrel", "{\"fileVersion\":11}");
    const auto document = Open(path);
    auto repeat = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += piece;
        return text;
    };
    struct Case {
        std::string name;
        std::string held;
        std::string pushed;
        bool backup;
    };
    // The limit is strict: 999 * 2 = 1998 is under 2000, 1000 * 2 = 2000 is not. The euro case
    // holds 6000 bytes but 2000 units, so 1000 is exactly half. The faces are 1000 code points and
    // 2000 units, so 999 is under half.
    const Case cases[] = {
        {"999 of 2000", repeat("a", 2000), repeat("a", 999), true},
        {"1000 of 2000", repeat("a", 2000), repeat("a", 1000), false},
        // Three bytes but one unit each: bytes would call this a shrink.
        {"1000 of 2000 euro signs", repeat("\xE2\x82\xAC", 2000), repeat("a", 1000), false},
        // Four bytes and two units each: counting code points would miss it.
        {"999 of 1000 faces", repeat("\xF0\x9F\x98\x80", 1000), repeat("a", 999), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Push(*document, c.held);
        {
            std::lock_guard<std::mutex> lock(logMutex_);
            // Cleared after the held text is in place, so Logged answers for the second push alone
            // and not for an earlier case.
            log_.clear();
        }
        Push(*document, c.pushed);
        EXPECT_EQ(Logged("the veradure shrank below half its size"), c.backup);
        EXPECT_EQ(document->jsonData(), c.pushed);  // stored either way
    }
}

TEST_F(HandshakeTest, PushesCountChangesStoreListsAndSkipTheJsonOfAReadOnlyWindow) {
    const std::string path = WriteDocument("plan.ostrel", "{\"fileVersion\":11}");
    const auto document = Open(path);
    Json::Value push(Json::objectValue);
    push["json"] = "{\"fileVersion\":11,\"n\":2}";
    push["undoCount"] = 3;
    push["redoCount"] = 1;
    push["types"].append("Event");
    push["attachments"] = Json::Value(Json::arrayValue);
    Post(*document, push, "PUSH_DATA_TO_NATIVE");  // no action type: a change done
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->undoCount(), 3);
    EXPECT_EQ(document->redoCount(), 1);
    EXPECT_EQ(document->typeList()[0].asString(), "Event");
    EXPECT_TRUE(document->mindmapList().isNull());  // missing clears
    // The first push counted one change; the undo takes it back to none and the redo adds it
    // again, so the edited mark goes off and on.
    Push(*document, "{\"fileVersion\":11}", "undoRedo:UNDO");
    EXPECT_FALSE(document->isDocumentEdited());
    Push(*document, "{\"fileVersion\":11,\"n\":2}", "undoRedo:REDO");
    EXPECT_TRUE(document->isDocumentEdited());
    ASSERT_TRUE(WaitForSave(*document));

    // Read-only: the lists still arrive, the JSON and the counts do not.
    services_->editorFileVersion = 10;
    // An editor at file version 10 may not write a file of version 11, so this one opens
    // read-only.
    const auto readOnly = Open(WriteDocument("newer.ostrel", "{\"fileVersion\":11}"));
    ASSERT_TRUE(readOnly->isFileReadOnly());
    push["types"][0] = "Milestone";
    // push still carries n = 2 and an undo count of 3, so unchanged JSON and a count of 0 show
    // that they were ignored.
    Post(*readOnly, push, "PUSH_DATA_TO_NATIVE");
    EXPECT_EQ(readOnly->jsonData(), "{\"fileVersion\":11}");
    EXPECT_EQ(readOnly->undoCount(), 0);
    EXPECT_FALSE(readOnly->isDocumentEdited());
    EXPECT_EQ(readOnly->typeList()[0].asString(), "Milestone");
}

TEST_F(HandshakeTest, LaterMessagesFollowPreferencesUpdatesAndTheNews) {
    Announce(*welcome_);
    queue_->runUntilIdle();
    ForgetSent(*welcome_);
    kit::NotificationCenter::defaultCenter().post(std::string(kPreferenceUpdateRequiredNotification));
    queue_->runUntilIdle();
    EXPECT_EQ(SentNames(*welcome_), Names{kPreferences});

    ForgetSent(*welcome_);
    welcome_->showWebsiteUpdatesResponse("{\"items\":[]}");
    EXPECT_TRUE(Sent(*welcome_).empty());  // from the main queue
    queue_->runUntilIdle();
    EXPECT_EQ(LastData(*welcome_, "nativeComms:WEBSITE_UPDATES_RESPONSE"), "{\"response\":\"{\\\"items\\\":[]}\"}");

    calls_.clear();
    for (const char* name : {"DOWNLOAD_UPDATE", "RETRIEVE_WEBSITE_UPDATES", "RELEASE_NOTES_READ", "UPDATE_CLOSED"}) {
        Post(*welcome_, Json::Value(Json::objectValue), name);
    }
    // Two of the four names lead to a call at once. The website request is scheduled with a delay
    // of zero, so it shows up after the advance below; DOWNLOAD_UPDATE has recorded nothing by
    // this point.
    EXPECT_EQ(calls_, (Names{"markReleaseNotesRead", "hideCheckForLicensedUpdateModal"}));
    queue_->advance(0ms);
    EXPECT_EQ(calls_.back(), "retrieveWebsiteUpdates");
}

}  // namespace
}  // namespace app_test
