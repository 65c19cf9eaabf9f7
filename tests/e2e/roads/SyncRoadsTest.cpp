// Both syncs through the program itself, as its built-in editor has them
// (the current representation): a Scrivener project made by the test, read
// into the page's sync panel, written back when the Sync menu's "Sync Now"
// has asked the page for its changes, followed through the project watch
// when Scrivener saves it, and kept from a write based on a read older than
// Scrivener's save; the Ulysses library of the simulated Ulysses, reached
// over the desktop and the program's own address scheme on the session bus.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Util/JsonUtils.h"
#include "e2e/roads/RoadsFixture.h"
#include "support/ScrivenerFixture.h"
#include "support/SimulatedUlysses.h"

namespace {

using e2e::BusActivatedEntry;
using e2e::RoadTest;
using ostrel::test::FixtureUuid;
using ostrel::test::ReadWholeFile;
using ostrel::test::ScrivItem;
using ostrel::test::ScrivProject;

class SyncRoadsTest : public RoadTest {};

// The sync representation inside a Scrivener data message.
Json::Value SyncRepresentation(const std::string& data) {
    const std::optional<Json::Value> message = JsonParse(data);
    if (!message) return Json::Value();
    return JsonParse(JsonGetString(*message, "syncRep")).value_or(Json::Value());
}

// Script for the page: the representation of that Scrivener data message
// with the scene's synopsis changed, sent back as the page's sync.
std::string SendSynopsis(const std::string& data, const std::string& scene, const std::string& draft,
                         const std::string& synopsis) {
    return "(() => { const rep = JSON.parse(JSON.parse(" + Json::valueToQuotedString(data.c_str()) +
           ").syncRep); rep.documents['" + scene + "'].properties.synopsis = '" + synopsis +
           "'; standIn.send('UPDATE_EXTERNAL_SYNC', {syncExternalRepresentation: JSON.stringify(rep), "
           "ignoredIds: '', narrativeFolderId: '" + draft + "', changedContentIds: ''}); })()";
}

TEST_F(SyncRoadsTest, AScrivenerProjectIsReadWrittenOnSyncNowFollowedAndKeptFromAStaleWrite) {
    const std::string draft = FixtureUuid("D1");
    const std::string scene = FixtureUuid("A1");
    ScrivProject project(home());
    project.binder = {ScrivItem{draft, "DraftFolder", "Draft", "", "", {}, {},
                                {ScrivItem{scene, "Text", "Scene", "", "", std::string("as written"), {}, {}}}},
                      ScrivItem{FixtureUuid("E1"), "TrashFolder", "Trash", "", "", {}, {}, {}}};
    project.Write();
    const std::string plan = home() + "/plan.ostrel";
    ostrel::test::WriteWholeFile(plan, e2e::VeradureDocumentBytes("{\"fileVersion\":11}"));

    auto program = start({plan});
    const auto page = driver_.waitForLoad();
    ASSERT_TRUE(page.has_value());
    ASSERT_TRUE(driver_.waitForMessage(*page, "nativeComms:DATA_FROM_NATIVE"));
    Json::Value config(Json::objectValue);
    config["syncEnabled"] = true;
    config["syncApplication"] = "syncApplications_SCRIVENER";
    config["syncPath"] = project.package();
    ASSERT_TRUE(driver_.send(*page, "PUSH_SYNC_CONFIG_TO_NATIVE", config));
    // The built-in editor has the program's version: the current representation.
    const auto read = driver_.waitForMessage(*page, "nativeComms:SYNC_DATA_FROM_NATIVE", "as written");
    ASSERT_TRUE(read.has_value());
    const Json::Value first = SyncRepresentation(driver_.dataAt(*page, *read));
    EXPECT_TRUE(first.isMember("documentSac"));
    EXPECT_FALSE(first.isMember("documentTree"));
    EXPECT_FALSE(JsonGetString(first, "lastReadHash").empty());

    // The Sync menu asks the page, which answers with its changes.
    e2e::ProgramMenubar menubar(bus_.address(), e2e::kApplicationId);
    ASSERT_TRUE(menubar.choose({"Sync", "Sync Now"}));
    const auto asked = driver_.waitForMessage(*page, "nativeComms:EXECUTE_SYNC", "", *read);
    ASSERT_TRUE(asked.has_value());
    ASSERT_TRUE(driver_.run(*page, SendSynopsis(driver_.dataAt(*page, *read), scene, draft, "from the page")));
    const auto result = driver_.waitForMessage(*page, "nativeComms:EXTERNAL_SYNC_UPDATE_RESULT", "", *asked);
    ASSERT_TRUE(result.has_value());
    const std::optional<Json::Value> answer = JsonParse(driver_.dataAt(*page, *result));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(JsonGetBool(*answer, "success")) << driver_.dataAt(*page, *result);
    EXPECT_EQ(ReadWholeFile(project.files("Data/" + scene + "/synopsis.txt")), "from the page");

    // Scrivener saves the project while the window is open: the watch has
    // the window read it again and tell the page.
    project.binder[0].children[0].synopsis = "changed in Scrivener";
    project.Write();
    const auto followed =
        driver_.waitForMessage(*page, "nativeComms:SYNC_DATA_FROM_NATIVE", "changed in Scrivener", *result);
    ASSERT_TRUE(followed.has_value());
    EXPECT_TRUE(e2e::PollUntil([&] { return program->count("ScrivenerBridge.presentedItemDidChange") > 0; }));

    // A sync from the page's read before that save would overwrite it: it is
    // refused, the page is told why and is sent the project as it is.
    ASSERT_TRUE(driver_.run(*page, SendSynopsis(driver_.dataAt(*page, *read), scene, draft, "over Scrivener")));
    const auto refused = driver_.waitForMessage(*page, "nativeComms:EXTERNAL_SYNC_UPDATE_RESULT", "", *followed);
    ASSERT_TRUE(refused.has_value());
    const std::optional<Json::Value> refusal = JsonParse(driver_.dataAt(*page, *refused));
    ASSERT_TRUE(refusal.has_value());
    EXPECT_FALSE(JsonGetBool(*refusal, "success"));
    EXPECT_EQ(JsonGetString(*refusal, "error"),
              "The Scrivener project was updated on disk. Please review the changes in the Sync Panel and try again.");
    EXPECT_TRUE(driver_.waitForMessage(*page, "nativeComms:SYNC_DATA_FROM_NATIVE", "changed in Scrivener", *refused));
    EXPECT_EQ(ReadWholeFile(project.files("Data/" + scene + "/synopsis.txt")), "changed in Scrivener");
    EXPECT_TRUE(quit(*program));
}

TEST_F(SyncRoadsTest, TheUlyssesLibraryIsReadAndWrittenOverTheDesktopAndTheProgramsOwnAddresses) {
    // The stand-in Ulysses handles "ulysses:" and the program's shipped entry
    // its own scheme, both over the bus; their commands only leave a mark.
    const std::string marks = desktop_.root() + "/commands-run.txt";
    const std::string bin = desktop_.root() + "/bin";
    std::filesystem::create_directories(bin);
    ostrel::test::WriteWholeFile(bin + "/ostrel-sendral", "#!/bin/sh\necho run >> '" + marks + "'\n");
    ::chmod((bin + "/ostrel-sendral").c_str(), 0700);
    const std::string ulyssesId = "com.tindlewick.OstrelSendral.TestUlysses" + std::to_string(::getpid());
    desktop_.installApplication(ulyssesId + ".desktop", BusActivatedEntry("Ulysses stand-in", bin + "/ostrel-sendral", "ulysses"),
                                {"x-scheme-handler/ulysses"});
    desktop_.installApplication(std::string(e2e::kApplicationId) + ".desktop",
                                ostrel::test::ReadWholeFile(OSTREL_DESKTOP_ENTRY), {"x-scheme-handler/marrowvale"});
    const std::map<std::string, std::string> onBus = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                                      {"PATH", bin + ":" + std::getenv("PATH")}};
    e2e::ProgramProcess ulysses(e2e::ProgramProcess::Command{}, desktop_, {OSTREL_ULYSSES_HANDLER_PATH, ulyssesId}, onBus);
    ASSERT_TRUE(ulysses.waitForLine("ready"));

    auto program = start({}, {{"PATH", bin + ":" + std::getenv("PATH")}});
    const auto page = driver_.waitForLoad();
    ASSERT_TRUE(page.has_value());
    Json::Value config(Json::objectValue);
    config["syncEnabled"] = true;
    config["syncApplication"] = "syncApplications_ULYSSES";
    config["syncRootFolders"] = "M";
    ASSERT_TRUE(driver_.send(*page, "PUSH_SYNC_CONFIG_TO_NATIVE", config));
    const auto read = driver_.waitForMessage(*page, "nativeComms:SYNC_DATA_FROM_NATIVE", "Opening");
    ASSERT_TRUE(read.has_value());
    const std::optional<Json::Value> library = JsonParse(driver_.dataAt(*page, *read));
    ASSERT_TRUE(library.has_value());
    EXPECT_TRUE(library->isMember("documentSac"));
    EXPECT_FALSE(library->isMember("documentTree"));
    EXPECT_TRUE(driver_.waitForMessage(*page, "nativeComms:ULYSSES_AUTH_RECEIVED"));
    EXPECT_EQ(ulysses.count("request authorize"), 1u);

    // Sync Now: the page renames a sheet; the commands go out to Ulysses and
    // the library read again comes back.
    e2e::ProgramMenubar menubar(bus_.address(), e2e::kApplicationId);
    ASSERT_TRUE(menubar.choose({"Sync", "Sync Now"}));
    const auto asked = driver_.waitForMessage(*page, "nativeComms:EXECUTE_SYNC", "", *read);
    ASSERT_TRUE(asked.has_value());
    ASSERT_TRUE(driver_.run(*page, "(() => { const rep = JSON.parse(standIn.last('nativeComms:SYNC_DATA_FROM_NATIVE'));"
                                   "rep.documents.b.label = 'Middle part'; rep.documents.b.properties.title = 'Middle part';"
                                   "standIn.send('UPDATE_EXTERNAL_SYNC', {syncExternalRepresentation: JSON.stringify(rep),"
                                   " ignoredIds: '', narrativeFolderId: 'M', changedContentIds: ''}); })()"));
    const auto result = driver_.waitForMessage(*page, "nativeComms:EXTERNAL_SYNC_UPDATE_RESULT", "", *asked);
    ASSERT_TRUE(result.has_value());
    const std::optional<Json::Value> answer = JsonParse(driver_.dataAt(*page, *result));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(JsonGetBool(*answer, "success"));
    EXPECT_NE(JsonWriteCompact(JsonGetObject(*answer, "externalRep")).find("Middle part"), std::string::npos);
    EXPECT_EQ(ulysses.count("request set-sheet-title"), 1u);
    EXPECT_EQ(ulysses.count("not answered"), 0u);
    EXPECT_TRUE(quit(*program));
    // Every address went over the bus: no command was run, and the token was written nowhere.
    EXPECT_FALSE(ostrel::test::FileExists(marks));
    const std::string token = ostrel::test::SimulatedUlysses().token();
    EXPECT_EQ(program->count(token), 0u);
    EXPECT_EQ(ulysses.count(token), 0u);
}

}  // namespace
