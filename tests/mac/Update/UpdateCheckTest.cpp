// The update check against the loopback account server: the signed request,
// the decision per kind, downloads with verification and pending records,
// the messages of a failed check, and the ways a check must never stay stuck.
#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Bridges/VersionBridge.h"
#include "Util/Base64.h"
#include "mac/Update/UpdateFixture.h"
#include "support/CapturedLog.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::UpdateTest;
using ostrel::test::WriteWholeFile;
using namespace std::chrono_literals;

constexpr char kCheckPath[] = "/update/checkForUpdate";
// Compared word for word with what the user is shown, and expected once per check however many
// downloads failed.
constexpr char kDownloadFailed[] = "An error occurred downloading the latest update. Please try again later.";

// A missing or unreadable text becomes a null value, so a test fails in its comparison and not by
// reading an empty optional.
Json::Value Decoded(const PlatformString& base64) {
    return JsonParse(Base64DecodeString(base64.value_or(""))).value_or(Json::Value());
}

// Adds two helpers to the shared fixture. MakeManager stands for a program launch, and calling it
// again within a test for the next launch over the same cache folder and preferences.
class UpdateCheckTest : public UpdateTest {
protected:
    // Runs one check and waits for its end.
    void RunCheck(bool userInitiated) {
        // Fits only checks that end by themselves. When a program-update request stays open, the
        // check runs until AnswerShellRequests, so those tests call CheckForUpdate and do their
        // own waiting.
        manager_->CheckForUpdate(userInitiated);
        ASSERT_TRUE(WaitForCheckEnd());
    }
    std::size_t BundleRequests() {
        std::size_t count = 0;
        // Matches the path prefix only, so a bundle of either kind counts whatever its name.
        for (const auto& request : server_.Requests()) count += request.path.rfind("/bundles/", 0) == 0 ? 1 : 0;
        return count;
    }
};

// Covers two launches. The first downloads and verifies both kinds and leaves records of them, the
// second installs from these records without downloading again.
TEST_F(UpdateCheckTest, SignedCheckDownloadsVerifiesAndRecordsBothKindsThenTheNextLaunchInstallsThem) {
    // 3.4.1 is older than the offered 3.5.0 but meets the required 3.4.0, so both bundles can be
    // used without a program update.
    MakeManager("3.4.1");
    StartQuietly();
    const std::string editorName = ServeBundle("editor_3.5.0", "{\"fileVersion\":7}");
    // The comment inside the JSON is deliberate: the file version 8 must still be read from it
    // further down.
    const std::string readerName = ServeBundle("reader_3.5.0", "{\"fileVersion\":8, /* newer */ \"x\":1}");
    server_.Script("/notes/editor.html", {200, "<p>editor notes</p>", "text/html"});
    // The three escaped bytes are one UTF-8 character. It must come through the cache file and the
    // Base64 answer unchanged.
    server_.Script("/notes/reader.html", {200, "<p>reader notes \xE2\x80\x94</p>", "text/html"});
    ScriptCheck(Licensed(Section("3.5.0", "3.4.0", editorName, "/notes/editor.html"),
                         Section("3.5.0", "3.4.0", readerName, "/notes/reader.html")));
    // Created before the check, so that it catches the entry written while the reply is handled.
    ostrel::test::CapturedLog log;
    RunCheck(true);
    // The reply's diagnostic: one entry, a line per decision.
    const std::vector<std::string> lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "HandleUpdateCheckReply\n\t readerUpdateAvailable 1\n\t readerShellUpdateRequired 0"
                        "\n\t editorUpdateAvailable 1\n\t editorShellUpdateRequired 0"),
              lines.end())
        << log.text();

    const auto requests = server_.RequestsTo(kCheckPath);
    // One request comes from StartQuietly and one from the check above. The second is the one
    // examined.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "operatingSystem=Linux 6.1.0&platform=desktop&currentShell=3.4.1");
    EXPECT_TRUE(requests[1].signatureValid);
    EXPECT_EQ(requests[1].Header("User-Agent"), "OstrelSendral/3.0");

    // The whole text is compared, with its keys in alphabetical order and a line end. The next
    // launch reads this record, and its requiredShell turns up again as editorMinShell.
    EXPECT_EQ(ReadWholeFile(CacheFile("squawk")),
              "{\"fileVersion\":7,\"filename\":\"" + editorName +
                  "\",\"requiredShell\":\"3.4.0\",\"signature\":\"server-signature\",\"version\":\"3.5.0\"}\n");
    EXPECT_NE(ReadWholeFile(CacheFile("screech")).find(readerName), std::string::npos);
    EXPECT_TRUE(FileExists(CacheFile(editorName)));
    EXPECT_TRUE(FileExists(CacheFile(readerName)));
    EXPECT_EQ(ReadWholeFile(CacheFile("editorNotes.html")), "<p>editor notes</p>");
    // Ready means downloaded, verified and recorded. The details below still name 3.4.1 as the
    // current editor, since nothing is installed before the next launch.
    EXPECT_TRUE(manager_->EditorReady());
    EXPECT_TRUE(manager_->ReaderReady());
    EXPECT_TRUE(Messages().empty());
    EXPECT_GE(Count(kShowUpdateStatusNotification), 1u);
    EXPECT_EQ(preferences_.GetString("analyticsUserId"), "U-1");

    const Json::Value details = Decoded(ToNSString(manager_->GetUpdateDetails()));
    EXPECT_EQ(details["availableEditor"].asString(), "3.5.0");
    EXPECT_EQ(details["currentEditor"].asString(), "3.4.1");
    EXPECT_TRUE(details["isEditingUpdateAvailable"].asBool());
    EXPECT_TRUE(details["isReadonlyUpdateAvailable"].asBool());
    EXPECT_FALSE(details["isDownloading"].asBool());
    EXPECT_TRUE(details["showUpdateModal"].asBool());

    // The next launch installs what waits (and its first check finds nothing new).
    MakeManager("3.4.1");
    ClearNotifications();
    ScriptCheck("{\"type\":\"NO_VERSIONS_RELEASED\"}");
    OVVersionManager* previous = gVersionManager;
    // The bridge's functions work on the global manager, so it has to point to this test's manager
    // for the calls below and is put back at the end.
    gVersionManager = manager_.get();
    VersionBridge::applyPendingJsUpdatesAndValidate();
    // A record is used up by the installation, so a later launch does not install the same bundle
    // again.
    EXPECT_FALSE(FileExists(CacheFile("squawk")));
    EXPECT_FALSE(FileExists(CacheFile("screech")));
    // From here on the preferences, and no longer the record, say which file to start and with
    // which signature.
    EXPECT_EQ(preferences_.GetString("launchEditor"), editorName);
    EXPECT_EQ(preferences_.GetString("launchEditorAuth"), "server-signature");
    EXPECT_EQ(preferences_.GetString("readerVersion"), "3.5.0");
    EXPECT_EQ(preferences_.GetString("editorMinShell"), "3.4.0");
    EXPECT_TRUE(VersionBridge::hasDownloadedEditor());
    EXPECT_EQ(VersionBridge::licensedEditorPath(), CacheFile(editorName));
    EXPECT_EQ(VersionBridge::licensedReaderPath(), CacheFile(readerName));
    EXPECT_EQ(VersionBridge::licensedEditorVersion(), "3.5.0");
    EXPECT_EQ(VersionBridge::licensedEditorFileVersion(), 7);
    EXPECT_EQ(VersionBridge::licensedReaderFileVersion(), 8);
    EXPECT_TRUE(VersionBridge::editorVersionSupportsCategorySampleFormat());
    EXPECT_FALSE(VersionBridge::isJavascriptUpdateReady());

    // The reader's notes win; reading them removes both files and keeps the
    // text, which windows then get as read, and later windows not at all.
    EXPECT_GE(Count(kShowReleaseNotesNotification), 1u);
    ASSERT_TRUE(VersionBridge::shouldShowReleaseNotes());
    Json::Value notes = Decoded(VersionBridge::getReleaseNotesBase64());
    EXPECT_EQ(notes["html"].asString(), "<p>reader notes \xE2\x80\x94</p>");
    EXPECT_TRUE(notes["isNew"].asBool());
    VersionBridge::markReleaseNotesRead();
    EXPECT_FALSE(FileExists(CacheFile("editorNotes.html")));
    EXPECT_FALSE(FileExists(CacheFile("readerNotes.html")));
    EXPECT_FALSE(VersionBridge::shouldShowReleaseNotes());
    notes = Decoded(VersionBridge::getReleaseNotesBase64());
    EXPECT_EQ(notes["html"].asString(), "<p>reader notes \xE2\x80\x94</p>");
    EXPECT_FALSE(notes["isNew"].asBool());
    // The fixture's manager does not outlive the test, so the global must not go on pointing to
    // it.
    gVersionManager = previous;
}

// Both offers require 3.5.0 and the program is 3.4.2. No bundle is fetched then, and two sections
// with different appcasts lead to a single program-update request, the reader's.
TEST_F(UpdateCheckTest, ShellTooOldFetchesNotesAloneAndAsksOnceWithTheReadersAppcast) {
    MakeManager("3.4.2");
    StartQuietly();
    const std::string editorName = ServeBundle("editor_3.5.0");
    const std::string readerName = ServeBundle("reader_3.5.0");
    server_.Script("/notes/editor.html", {200, "<p>notes</p>", "text/html"});
    ScriptCheck(Licensed(Section("3.5.0", "3.5.0", editorName, "/notes/editor.html", "/appcast/editor"),
                         Section("3.5.0", "3.5.0", readerName, "", "/appcast/reader")));
    // RunCheck would not return here, as the check remains open until the program-update request
    // is answered.
    manager_->CheckForUpdate(false);
    ASSERT_TRUE(WaitUntil([this] { return !manager_->ShellRequests().empty() && !manager_->Downloading(); }));
    EXPECT_EQ(manager_->ShellRequests(), std::vector<std::string>{server_.Url("/appcast/reader")});
    EXPECT_EQ(BundleRequests(), 0u);
    EXPECT_EQ(ReadWholeFile(CacheFile("editorNotes.html")), "<p>notes</p>");
    EXPECT_TRUE(manager_->EditorNeedsShell());
    EXPECT_TRUE(manager_->ReaderNeedsShell());
    EXPECT_TRUE(manager_->CheckRunning()) << "the program-update request still runs";
    Json::Value details = Decoded(ToNSString(manager_->GetUpdateDetails()));
    // The notes have arrived and no download runs any more, yet the details still report
    // downloading, because the open program-update request counts too.
    EXPECT_TRUE(details["isDownloading"].asBool());
    EXPECT_TRUE(details["updateRequiresShellUpdate"].asBool());
    EXPECT_FALSE(details["isEditingUpdateAvailable"].asBool());

    ClearNotifications();
    // Answers that the program update is ready. That ends the check before the call returns, so
    // the next lines need no wait.
    manager_->AnswerShellRequests(true);
    EXPECT_FALSE(manager_->CheckRunning());
    EXPECT_EQ(Count(kShowUpdateStatusNotification), 1u);
    // The flag is kept in the preferences as text, so reading it as a string gives the word true.
    EXPECT_EQ(preferences_.GetString("showNotesAfterLaunch"), "true");
    details = Decoded(ToNSString(manager_->GetUpdateDetails()));
    EXPECT_TRUE(details["isEditingUpdateAvailable"].asBool()) << "a kind that needs the shell waits on it";
}

TEST_F(UpdateCheckTest, OlderOfferWithdrawsADownloadedEditorAndReloadsOnlyThen) {
    MakeManager("3.4.1");
    // The first argument chooses the kind, false for the editor and true for the reader. This
    // editor 3.5.0 is newer than the built-in 3.4.1.
    const std::string installed = InstallBundle(false, "3.5.0", "{\"fileVersion\":9}");
    StartQuietly();
    // 3.4.0 is older than the installed 3.5.0 and not newer than the built-in 3.4.1. The
    // downloaded editor is therefore removed and the built-in one takes over, with nothing to
    // fetch.
    ScriptCheck(Licensed(Section("3.4.0", "3.0.0", "")));
    RunCheck(false);
    EXPECT_FALSE(FileExists(CacheFile(installed)));
    EXPECT_FALSE(preferences_.HasValue("launchEditor"));
    EXPECT_FALSE(preferences_.HasValue("editorVersion"));
    // The pages are running the editor that was just removed, so they are told once to reload.
    EXPECT_EQ(Count(kJavascriptUpdatedNotification), 1u);

    // With only the built-in editor, an older offer replaces nothing.
    MakeManager("3.5.0");
    StartQuietly();
    ScriptCheck(Licensed(Section("3.4.0", "3.0.0", "")));
    RunCheck(false);
    EXPECT_EQ(Count(kJavascriptUpdatedNotification), 0u);
}

// The offered 3.5.0 equals the program's own version. The downloaded reader 3.4.0 is then older
// than the built-in one and is dropped, while the release notes are still fetched.
TEST_F(UpdateCheckTest, AnOfferTheProgramAlreadyReachesFallsBackToTheBuiltInApplication) {
    MakeManager("3.5.0");
    const std::string reader = InstallBundle(true, "3.4.0", "{}");
    StartQuietly();
    server_.Script("/notes/reader.html", {200, "<p>reader</p>", "text/html"});
    ScriptCheck(Licensed("", Section("3.5.0", "3.0.0", ServeBundle("reader_3.5.0"), "/notes/reader.html")));
    RunCheck(false);
    EXPECT_EQ(BundleRequests(), 0u);
    EXPECT_FALSE(FileExists(CacheFile(reader)));
    EXPECT_FALSE(preferences_.HasValue("launchReader"));
    EXPECT_EQ(ReadWholeFile(CacheFile("readerNotes.html")), "<p>reader</p>");
    EXPECT_TRUE(manager_->EditorReady()) << "the editor's flag, also for the reader's section";
    // Installing it finds nothing pending and reloads the pages.
    ClearNotifications();
    // No record is waiting, but the pages must still change from the removed reader to the
    // built-in one, hence the single reload.
    manager_->InstallUpdate();
    EXPECT_EQ(Count(kJavascriptUpdatedNotification), 1u);
    EXPECT_EQ(manager_->CurrentReaderVersion(), "3.5.0");
}

TEST_F(UpdateCheckTest, ANewerVerifiedDownloadReplacesTheOnePending) {
    MakeManager("3.4.1");
    StartQuietly();
    const std::string first = ServeBundle("editor_3.5.0");
    ScriptCheck(Licensed(Section("3.5.0", "3.0.0", first)));
    RunCheck(false);
    // Makes sure the first bundle really was there, as otherwise its absence further down would
    // prove nothing.
    ASSERT_TRUE(FileExists(CacheFile(first)));
    const std::string second = ServeBundle("editor_3.6.0");
    ScriptCheck(Licensed(Section("3.6.0", "3.0.0", second)));
    RunCheck(false);
    // A kind has only one record. Once that names the new file nothing would refer to the old one,
    // so the old file has to go with it.
    EXPECT_FALSE(FileExists(CacheFile(first)));
    EXPECT_TRUE(FileExists(CacheFile(second)));
    EXPECT_NE(ReadWholeFile(CacheFile("squawk")).find(second), std::string::npos);
    // The same bundle again: nothing removed, the record written anew.
    RunCheck(false);
    EXPECT_TRUE(FileExists(CacheFile(second)));
    EXPECT_NE(ReadWholeFile(CacheFile("squawk")).find(second), std::string::npos);
}

// Each reply is checked twice, first as a periodic check and then as a user's. The stored id must
// come out the same and only the message may differ.
TEST_F(UpdateCheckTest, FailedChecksTellTheUserOnlyWhenTheUserAsked) {
    MakeManager();
    StartQuietly();
    // The start shared by the messages for replies that were received but not usable. The error
    // code that completes it tells the cases apart.
    const std::string visit =
        "We could not check for updates, as an unexpected error occurred. Please visit 127.0.0.1 "
        "and contact support for assistance. (Error code ";
    // 7b stands for a reply that is not a JSON object, be it no JSON at all or an array. 8b stands
    // for an object whose type is unknown or missing. The id is taken from any object, even with
    // an unknown type, so U-0 from before lasts until U-8 arrives.
    const struct {
        int status;
        std::string reply;
        std::string message;  // "" for none
        std::string analyticsId;
    } cases[] = {
        {503, "down",
         "We could not check for updates. Our server is currently undergoing maintenance. Please try again later.",
         "U-0"},
        {200, "oops", visit + "7b)", "U-0"},
        {200, "[1, 2]", visit + "7b)", "U-0"},
        {200, "{\"type\":\"SOMETHING\",\"analyticsUserId\":\"U-8\"}", visit + "8b)", "U-8"},
        {200, "{\"analyticsUserId\":\"U-8\"}", visit + "8b)", "U-8"},
        {200, "{\"type\":\"NO_VERSIONS_RELEASED\",\"analyticsUserId\":\"U-9\"}", "", "U-9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptCheck(c.reply, c.status);
        // The periodic check comes first. ClearNotifications before each run keeps the messages of
        // one from being counted for the other.
        for (bool user : {false, true}) {
            ClearNotifications();
            RunCheck(user);
            EXPECT_EQ(Messages(),
                      user && !c.message.empty() ? std::vector<std::string>{c.message} : std::vector<std::string>{});
            EXPECT_EQ(Count(kShowUpdateStatusNotification), 0u) << "a failed check posts no status";
            EXPECT_EQ(preferences_.GetString("analyticsUserId"), c.analyticsId);
        }
    }
    // A licensed reply without an id stores an empty one and shows the status.
    ClearNotifications();
    ScriptCheck("{\"type\":\"LICENSED_VERSIONS\"}");
    RunCheck(true);
    // An empty string and a missing preference read alike, so the presence of the value is tested
    // separately.
    EXPECT_TRUE(preferences_.HasValue("analyticsUserId"));
    EXPECT_EQ(preferences_.GetString("analyticsUserId"), "");
    EXPECT_EQ(Count(kShowUpdateStatusNotification), 1u);

    // Connection refused: nothing shown for a periodic check, the check ends.
    settings_.accountServerUrl = "http://127.0.0.1:1";
    ClearNotifications();
    RunCheck(false);
    // Not only no message but no notification at all, as a failed check posts no status either.
    EXPECT_TRUE(Notifications().empty());
}

TEST_F(UpdateCheckTest, WithoutAnAccountServerOnlyTheUserWhoAskedHearsThatTheCheckFailed) {
    const std::vector<std::string> failed = {
        "We could not check for updates. We're having trouble communicating with our server. Check your "
        "internet connection, or try this again later. (Error code -1)"};
    MakeManager();
    // Both addresses are turned down before a connection is tried, so the check ends within the
    // call and the results can be read without waiting.
    for (const char* url : {"", "http://accounts.example.com"}) {  // none, or not https
        SCOPED_TRACE(url);
        settings_.accountServerUrl = url;
        ClearNotifications();
        manager_->CheckForUpdate(false);
        EXPECT_TRUE(Notifications().empty()) << "the periodic check stays silent";
        // Started through the bridge, the check counts as the user's, and the same failure that
        // was silent a moment ago now gives a message.
        VersionBridge::initiateCheckForLicensedUpdate();
        EXPECT_FALSE(manager_->CheckRunning());
        EXPECT_EQ(Messages(), failed);
        EXPECT_EQ(Count(kShowUpdateStatusNotification), 0u) << "as after any failed check";
    }
    // Lets anything still queued run first, so that a request sent late would be seen by the next
    // line.
    queue_->runUntilIdle();
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(UpdateCheckTest, ReplyTextsLongerThanTheirBoundAreNotKept) {
    // Set before MakeManager, so that the manager works with this bound from its start.
    limits_.storedReplyTextBytes = 16;  // as long as the section's signature
    MakeManager("3.4.1");
    StartQuietly();
    const std::string bundle = ServeBundle("editor_3.5.0");
    const struct {
        const char* analyticsId;
        const char* version;
        bool kept;
    } cases[] = {{"U-34567890123456-", "3.5.0.0.0.0.0.0.0", false}, {"U-34567890123456", "3.5.0", true}};
    // The first id and version are 17 bytes long, one more than the bound, and are dropped. In the
    // second case the id is exactly 16 bytes and is kept. The dropped case runs first, so nothing
    // is left over from a kept one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.analyticsId);
        Json::Value reply = JsonParse(Licensed(Section(c.version, "3.0.0", bundle))).value();
        reply["analyticsUserId"] = c.analyticsId;
        ScriptCheck(JsonWriteCompact(reply));
        RunCheck(false);
        // A text that is too long is dropped whole and not cut to length, so an empty id is
        // stored.
        EXPECT_EQ(preferences_.GetString("analyticsUserId"), c.kept ? c.analyticsId : "");
        EXPECT_EQ(Decoded(ToNSString(manager_->GetUpdateDetails()))["availableEditor"].asString(),
                  c.kept ? c.version : "");
        EXPECT_EQ(manager_->EditorReady(), c.kept) << "an offer without a version offers nothing";
    }
}

// Bundles and notes that would not end are cut at their bounds, and the
// check ends as after any failed download.
TEST_F(UpdateCheckTest, DownloadsWithoutEndStopAtTheirBoundsAndTheCheckEnds) {
    // Small bounds of 65536 bytes for a bundle and 1024 for notes let the endless answers reach
    // them quickly.
    limits_.bundleBytes = 64 * 1024;
    limits_.releaseNotesBytes = 1024;
    MakeManager("3.4.1");
    StartQuietly();
    const std::string bundle = ServeBundle("editor_3.5.0");
    server_.Script("/bundles/" + bundle, ostrel::test::ScriptedAnswer::Endless(std::string(4096, 'x')));
    server_.Script("/notes/editor.html", ostrel::test::ScriptedAnswer::Endless("<p>"));
    // This answer does end, at 1025 bytes. It tests the exact edge, where the endless ones only
    // show that there is a bound.
    server_.Script("/notes/reader.html", {200, std::string(1025, 'n'), "text/html"});
    // The editor needs only 3.0.0, so its bundle is fetched. The reader needs 3.4.2 and the
    // program is 3.4.1, so that section asks for a program update while its notes are still
    // fetched.
    ScriptCheck(Licensed(Section("3.5.0", "3.0.0", bundle, "/notes/editor.html"),
                         Section("3.5.0", "3.4.2", "", "/notes/reader.html", "/appcast")));
    manager_->CheckForUpdate(true);
    // Waits for the downloads to be cut off while the program-update request is still open. The
    // check itself cannot end before the answer below.
    ASSERT_TRUE(WaitUntil([this] { return !manager_->ShellRequests().empty() && !manager_->Downloading(); }));
    // False means that no program update was found. The check must end on this answer as well.
    manager_->AnswerShellRequests(false);
    ASSERT_TRUE(WaitForCheckEnd());
    // Several downloads failed in this check, but the user is told once.
    EXPECT_EQ(Messages(), std::vector<std::string>{kDownloadFailed});
    EXPECT_FALSE(FileExists(CacheFile(bundle)));
    // A record would make the next launch install a bundle that was not kept, so none may be
    // written.
    EXPECT_FALSE(FileExists(CacheFile("squawk")));
    EXPECT_FALSE(FileExists(CacheFile("editorNotes.html")));
    EXPECT_FALSE(FileExists(CacheFile("readerNotes.html"))) << "one byte past the bound";
}

TEST_F(UpdateCheckTest, OneRequestAtATimeWhoeverAsks) {
    MakeManager();
    StartQuietly();
    // Requests made while starting are already counted, so the test compares with this number.
    const std::size_t before = CheckRequests();
    server_.Script(kCheckPath, {200, Licensed(""), "application/json", true});
    // The timer and the user at once, and more besides: one request goes out.
    std::vector<std::thread> callers;
    // Eight threads ask at the same moment, and those with an even number ask as the user.
    // Whichever is first sends the request and the others find a check running.
    for (int i = 0; i < 8; ++i) callers.emplace_back([this, i] { manager_->CheckForUpdate(i % 2 == 0); });
    for (auto& caller : callers) caller.join();
    // The held answer guarantees that the check is still running when the next call is made.
    ASSERT_TRUE(server_.WaitForRequests(kCheckPath, before + 1));
    // Sends nothing, but marks the running check as the user's. Its outcome is then reported as if
    // the user had started it.
    manager_->CheckForUpdate(true);
    EXPECT_EQ(CheckRequests(), before + 1);
    EXPECT_TRUE(manager_->UserInitiated());
    server_.Release();
    ASSERT_TRUE(WaitForCheckEnd());
    // Counted again after the end: the calls turned away must not have been saved up for later.
    EXPECT_EQ(CheckRequests(), before + 1);
    EXPECT_EQ(Count(kShowUpdateStatusNotification), 1u) << "the user asked while it ran";

    // A periodic check clears the user's mark, so its download failure shows nothing.
    ScriptCheck(Licensed(Section("3.9.0", "3.0.0", ServeBundle("editor_3.9.0", "{}", true))));
    RunCheck(false);
    // The bundle was served tampered, so the download did fail. It stays silent because the mark
    // from the user's earlier check no longer applies.
    EXPECT_FALSE(manager_->UserInitiated());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(UpdateCheckTest, WaitingUpdateIsShownWithoutARequest) {
    MakeManager();
    StartQuietly();
    const std::size_t before = CheckRequests();
    // The flags are, in order, a bundle ready, a program update needed and a program update ready.
    // Here an update can be installed as it is, so the check shows it and sends nothing.
    manager_->SetFlags(true, false, false);
    manager_->CheckForUpdate(true);
    EXPECT_EQ(Count(kShowUpdateStatusNotification), 1u);
    EXPECT_FALSE(manager_->CheckRunning());
    // Closing the window takes back the user's mark, so later failures are not reported to someone
    // who no longer waits for them.
    manager_->HideCheckForUpdateModal();
    EXPECT_FALSE(manager_->UserInitiated());

    // A waiting bundle that needs a program update not yet ready: ask again.
    manager_->SetFlags(true, true, false);
    ScriptCheck("{\"type\":\"NO_VERSIONS_RELEASED\"}");
    RunCheck(true);
    // Since the waiting bundle cannot be used yet, a new reply may help, and exactly one request
    // goes out.
    EXPECT_EQ(CheckRequests(), before + 1);
}

// Three ways a bundle can fail are tried: changed contents, a missing file and a signature by
// another key. In none of them may a file remain in the cache folder.
TEST_F(UpdateCheckTest, RefusedBundlesAreRemovedAndNoErrorPageIsKept) {
    MakeManager();
    StartQuietly();
    // Tampered (the user asked: told), then a missing bundle and missing notes.
    const std::string tampered = ServeBundle("editor_3.5.0", "{\"fileVersion\":7}", true);
    ScriptCheck(Licensed(Section("3.5.0", "3.0.0", tampered)));
    RunCheck(true);
    EXPECT_EQ(Messages(), std::vector<std::string>{kDownloadFailed});
    EXPECT_FALSE(FileExists(CacheFile(tampered)));
    EXPECT_FALSE(FileExists(CacheFile("squawk")));
    // A failed verification also leaves the ready flag unset, so the bundle is not offered for
    // installation.
    EXPECT_FALSE(manager_->EditorReady());
    EXPECT_GE(Count(kShowUpdateStatusNotification), 1u);

    const std::string good = ServeBundle("reader_3.5.0");
    ClearNotifications();
    // The first 13 characters of the good name are its kind, version and separators. Putting the
    // rest behind the editor's prefix gives a well-formed name for which the server has no file.
    ScriptCheck(Licensed(Section("3.5.0", "3.0.0", "editor_3.5.0_" + good.substr(13), "/notes/missing.html"),
                         Section("3.5.0", "3.0.0", good, "/notes/missing.html")));
    RunCheck(true);
    EXPECT_FALSE(FileExists(CacheFile("editor_3.5.0_" + good.substr(13)))) << "404: no file";
    EXPECT_FALSE(FileExists(CacheFile("editorNotes.html")));
    EXPECT_FALSE(FileExists(CacheFile("readerNotes.html")));
    // The reader is downloaded and kept although the editor's bundle and both notes failed in the
    // same check.
    EXPECT_TRUE(FileExists(CacheFile(good)));
    EXPECT_TRUE(manager_->ReaderReady());
    EXPECT_EQ(Messages(), std::vector<std::string>{kDownloadFailed});

    // A bundle signed by another key fails like a tampered one.
    keys_ = ostrel::test::MakeBundleKeys();
    const std::string foreign = ServeBundle("editor_3.6.0");
    ScriptCheck(Licensed(Section("3.6.0", "3.0.0", foreign)));
    RunCheck(false);
    EXPECT_FALSE(FileExists(CacheFile(foreign)));
}

// First come links whose last part cannot serve as a bundle's file name, then the naming rule
// itself, then names read back from a record and from preferences.
TEST_F(UpdateCheckTest, CraftedLinksDownloadNothingRemoveNothingAndEndTheCheck) {
    MakeManager();
    StartQuietly();
    const std::string support = dir_.file("data") + "/ostrel-sendral";
    std::filesystem::create_directories(support + "/Backup");
    std::filesystem::create_directories(CacheFolder());
    // This file and the next one lie where a wrongly resolved name would lead. Their contents are
    // compared afterwards to show that nothing was removed or overwritten.
    WriteWholeFile(support + "/Backup/keep.txt", "backup");
    WriteWholeFile(CacheFile("keep.txt"), "cache");
    // Among them are escaped dots and slashes, an empty name, control characters and names the
    // program uses for its own files. They have to be judged after decoding, since %2E%2E looks
    // harmless until it becomes two dots.
    const std::string links[] = {
        "/bundles/%2E%2E",
        "/bundles/.",
        "/bundles/",
        "/bundles/x%2F%2E%2E",
        "/bundles/squawk",
        "/bundles/readerNotes.html",
        "/bundles/a%00b_c_d.idxar",
        "/bundles/a%0Ab_c_d.idxar",
        "/bundles/..%5C..",
    };
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        Json::Value section = JsonParse(Section("3.5.0", "3.0.0", "x")).value();
        // Replaces the link that Section built from a bundle name, because these links have to be
        // sent exactly as written.
        section["downloadLink"] = server_.Url(link);
        ClearNotifications();
        ScriptCheck(Licensed(JsonWriteCompact(section)));
        RunCheck(true);
        EXPECT_EQ(Count(kShowUpdateStatusNotification), 1u) << "the check ends";
        EXPECT_FALSE(manager_->EditorReady());
    }
    EXPECT_EQ(BundleRequests(), 0u);
    EXPECT_EQ(ReadWholeFile(support + "/Backup/keep.txt"), "backup");
    EXPECT_EQ(ReadWholeFile(CacheFile("keep.txt")), "cache");

    // The name is the last part of the path, decoded and without the query, so
    // editor%5F3.4.1%5FAbc.idxar?x=1 gives editor_3.4.1_Abc.idxar. A plus sign stays a plus. An
    // empty result means that the link is refused.
    const std::pair<const char*, const char*> names[] = {
        {"https://h/p/editor%5F3.4.1%5FAbc.idxar?x=1", "editor_3.4.1_Abc.idxar"},
        {"https://h/p/a+b.idxar", "a+b.idxar"},
        {"https://h/p/%2E%2E", ""},
        {"https://h/p/a%7Fb", ""},
        {"https://h/p/screech?q", ""},
        {"https://h/p/", ""},
    };
    for (const auto& [link, name] : names) EXPECT_EQ(OVVersionManager::BundleFileNameFromLink(link), name) << link;

    // Names read back from a pending record or a preference reach no folder either.
    WriteWholeFile(CacheFile("squawk"), "{\"filename\":\"..\",\"version\":\"3.5.0\",\"signature\":\"s\"}\n");
    preferences_.SetString("..", "launchReader");
    // This name is acceptable in itself, but it belongs to a folder. The check of the name alone
    // would not catch it.
    std::filesystem::create_directories(CacheFile("editor_folder"));
    preferences_.SetString("editor_folder", "launchEditor");
    manager_->ApplyPendingJsUpdatesAndValidate();
    // A record that cannot be used is removed too, otherwise each launch would come upon it again.
    EXPECT_FALSE(FileExists(CacheFile("squawk")));
    EXPECT_FALSE(preferences_.HasValue("launchReader"));
    EXPECT_FALSE(preferences_.HasValue("launchEditor"));
    EXPECT_TRUE(std::filesystem::is_directory(CacheFile("editor_folder"))) << "a folder is never removed";
    EXPECT_EQ(ReadWholeFile(support + "/Backup/keep.txt"), "backup");
}

// The rule covers the addresses of notes, bundles and appcasts. Each is judged by itself, so a
// refused notes address does not hold back an allowed bundle.
TEST_F(UpdateCheckTest, AddressesFromTheReplyMustBeHttpsOrLoopback) {
    MakeManager("3.4.1");
    StartQuietly();
    const std::string bundle = ServeBundle("editor_3.5.0");
    const std::string readerBundle = ServeBundle("reader_3.5.0");
    server_.Script("/notes/editor.html", {200, "<p>notes</p>", "text/html"});
    WriteWholeFile(dir_.file("private"), "secret");
    // Each pair holds a notes address for the editor and a bundle address for the reader. The file
    // named by the first one exists, so reading it would leave notes behind.
    const std::pair<std::string, std::string> refused[] = {
        {"file://" + dir_.file("private"), "http://downloads.example/reader_a_b.idxar"},
        // Reachable, but not the loopback address the test switch allows.
        {LocalhostUrl("/notes/editor.html"), LocalhostUrl("/bundles/" + readerBundle)},
    };
    for (const auto& [notes, readerLink] : refused) {
        SCOPED_TRACE(notes);
        Json::Value editor = JsonParse(Section("3.5.0", "3.0.0", bundle)).value();
        editor["releaseNotesUrl"] = notes;
        Json::Value reader = JsonParse(Section("3.5.0", "3.0.0", "x")).value();
        reader["downloadLink"] = readerLink;
        ScriptCheck(Licensed(JsonWriteCompact(editor), JsonWriteCompact(reader)));
        RunCheck(false);
        EXPECT_TRUE(manager_->EditorReady()) << "the bundle itself was allowed";
        EXPECT_FALSE(FileExists(CacheFile("editorNotes.html")));
        EXPECT_FALSE(manager_->ReaderReady());
    }
    // Requests through the other host name would have arrived at this same server, so an empty
    // list shows that none were sent.
    EXPECT_TRUE(server_.RequestsTo("/notes/editor.html").empty());
    EXPECT_TRUE(server_.RequestsTo("/bundles/" + readerBundle).empty());

    // A refused appcast is a program-update request that found nothing.
    Json::Value editor = JsonParse(Section("3.6.0", "3.6.0", bundle, "", "/appcast")).value();
    // Section writes an allowed address, which is replaced here by one with another scheme.
    editor["shellAppcastUrl"] = "ftp://updates.example/appcast";
    ScriptCheck(Licensed(JsonWriteCompact(editor)));
    // Nobody answers a program-update request here. That RunCheck returns at all shows that the
    // check ended by itself.
    RunCheck(false);
    EXPECT_TRUE(manager_->ShellRequests().empty());
}

// Brings the reply into the middle of the installation on purpose. A notification posted during
// the installation is the hook from which the held answer is released.
TEST_F(UpdateCheckTest, TheFirstReplyWaitsUntilTheLaunchTimeInstallationIsDone) {
    MakeManager("3.4.1");
    // A pending editor 3.5.0 from the last run, and a first reply that offers
    // the same version again. Handled after the installation it finds the
    // version installed; handled during it, it would fetch the bundle anew.
    std::filesystem::create_directories(CacheFolder());
    const std::string made = dir_.file("pending");
    ASSERT_TRUE(ostrel::test::WriteBundleArchive(made, "{\"fileVersion\":7}"));
    const std::string name = ostrel::test::SignedBundleName("editor_3.5.0", made, keys_);
    // The file name contains the signature of the contents, so the archive is made elsewhere first
    // and moved to its final name afterwards.
    std::filesystem::rename(made, CacheFile(name));
    WriteWholeFile(
        CacheFile("squawk"),
        "{\"filename\":\"" + name + "\",\"requiredShell\":\"3.0.0\",\"signature\":\"s\",\"version\":\"3.5.0\"}\n");
    // With notes present the installation posts the release-notes notification, which the observer
    // below depends on.
    WriteWholeFile(CacheFile("editorNotes.html"), "<p>notes</p>");
    // Held back so that the reply cannot arrive before the observer lets it go.
    server_.Script(kCheckPath, {200, Licensed(Section("3.5.0", "3.0.0", name)), "application/json", true});

    bool replyRanDuringInstallation = false;
    const auto token = kit::NotificationCenter::defaultCenter().addObserver(
        kShowReleaseNotesNotification, [&](const kit::Notification&) {
            // Still inside the installation: let the reply go and give it
            // every chance to be handled now.
            server_.Release();
            WaitUntil([] { return gHttpManager->PendingResponseCount() == 0; });
            std::this_thread::sleep_for(100ms);
            // The id is stored when a reply is handled, so finding U-1 here would mean that it was
            // handled while the installation was still under way.
            replyRanDuringInstallation = preferences_.GetString("analyticsUserId") == "U-1";
        });
    manager_->ApplyPendingJsUpdatesAndValidate();
    // The observer refers to local variables of this test and must be gone before they are.
    kit::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(WaitForCheckEnd());
    EXPECT_FALSE(replyRanDuringInstallation);
    // The same sign as in the observer, now expected: the reply was only put off and not lost.
    EXPECT_EQ(preferences_.GetString("analyticsUserId"), "U-1");
    EXPECT_EQ(preferences_.GetString("launchEditor"), name);
    EXPECT_TRUE(FileExists(CacheFile(name)));
    // The version offered was already installed when the reply was handled, so there was nothing
    // to fetch.
    EXPECT_EQ(BundleRequests(), 0u);
}

TEST_F(UpdateCheckTest, PeriodicCheckRepeatsOnItsIntervalAndStops) {
    // Set before the timer starts. The short interval lets several repeats happen within the
    // test's waiting time.
    MakeManager().SetInterval(20ms);
    ScriptCheck("{\"type\":\"NO_VERSIONS_RELEASED\"}");
    manager_->StartPeriodicCheck();
    // A second start while the timer is running. The one stop below must still be enough to end
    // the repeats.
    manager_->StartPeriodicCheck();
    // Three requests need the timer to have fired again, since a start alone sends just one check.
    ASSERT_TRUE(server_.WaitForRequests(kCheckPath, 3));
    manager_->StopPeriodicCheck();
    // A check already under way when the timer stops still runs to its end. Waiting for it keeps
    // its request out of the count taken next.
    ASSERT_TRUE(WaitForCheckEnd());
    // A user's check still works after the timer has stopped.
    const std::size_t before = CheckRequests();
    RunCheck(true);
    // Exactly one more request: the user's own check, and no repeat from a timer that went on.
    EXPECT_EQ(CheckRequests(), before + 1);
}

}  // namespace
