// The roads of a document through the program itself: opened from the
// command line, its page announced and given its data in the handshake's
// order; edited, autosaved and handed to the backup worker; changed by
// another program and reverted; backed up as the program quits and restored
// from a later run; an example opened from the welcome page.
#include <signal.h>

#include <gtest/gtest.h>

#include "Util/JsonUtils.h"
#include "e2e/roads/RoadsFixture.h"

namespace {

using e2e::PageMessage;
using e2e::RoadTest;
using ostrel::test::WriteWholeFile;

class DocumentRoadsTest : public RoadTest {};

std::vector<std::string> Names(const std::vector<PageMessage>& messages) {
    std::vector<std::string> names;
    for (const PageMessage& message : messages) names.push_back(message.name);
    return names;
}

TEST_F(DocumentRoadsTest, AnOpenedFileReachesItsPageInTheHandshakesOrder) {
    const std::string plan = home() + "/plan.ostrel";
    WriteWholeFile(plan, e2e::VeradureDocumentBytes("{\"fileVersion\":11,\"title\":\"Plan\"}"));
    auto program = start({plan});
    const auto page = driver_.waitForLoad();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->host, "editor");
    ASSERT_TRUE(driver_.waitForMessage(*page, "nativeComms:CHECK_FOR_LICENSED_UPDATE_RESPONSE").has_value());
    const auto messages = driver_.messages(*page);
    EXPECT_EQ(Names(messages), (std::vector<std::string>{
                                   "nativeComms:ENABLE_SENTRY_LOG", "nativeComms:PREFERENCE_DATA_FROM_NATIVE",
                                   "nativeComms:SET_FONT_SERVER_URL", "nativeComms:DATA_FROM_NATIVE",
                                   "nativeComms:SET_COMPLETED_TUTORIAL_STEPS",
                                   "nativeComms:CHECK_FOR_LICENSED_UPDATE_RESPONSE"}));
    EXPECT_EQ(messages.at(3).data, "{\"fileVersion\":11,\"title\":\"Plan\"}");
    // The local server the page was given serves the program's fonts.
    const std::string server = messages.at(2).data;
    EXPECT_EQ(server.rfind("http://127.0.0.1:", 0), 0u) << server;
    EXPECT_EQ(driver_.run(*page, "fetch('" + server + "NotoSans-Regular.ttf').then(r => r.arrayBuffer())"
                                 ".then(b => b.byteLength > 1000)"),
              "true");
    EXPECT_TRUE(quit(*program));
}

TEST_F(DocumentRoadsTest, AnEditIsSavedBackedUpAtQuitOverwrittenElsewhereAndRestoredInTheNextRun) {
    const std::string plan = home() + "/plan.ostrel";
    WriteWholeFile(plan, e2e::VeradureDocumentBytes("{\"fileVersion\":11}"));
    const std::string edited = "{\"fileVersion\":11,\"standInEdit\":7}";
    {
        auto program = start({plan});
        const auto page = driver_.waitForLoad();
        ASSERT_TRUE(page.has_value());
        ASSERT_TRUE(driver_.waitForMessage(*page, "nativeComms:DATA_FROM_NATIVE").has_value());
        ASSERT_TRUE(driver_.run(*page, "standIn.pushEdit(7)"));
        // Autosaved into the file, then handed to the backup worker.
        ASSERT_TRUE(program->waitForLine("MacDocument: the saved file goes to the backup worker"));
        EXPECT_EQ(e2e::VeradureJsonOfFile(plan), edited);
        // The worker's next cycle is a minute away: quitting drains it.
        EXPECT_TRUE(quit(*program));
    }
    EXPECT_TRUE(ostrel::test::FileExists(desktop_.programData() + "/Backup/index.json"));

    auto program = start({plan});
    const auto page = driver_.waitForLoad(1);
    ASSERT_TRUE(page.has_value());
    ASSERT_TRUE(driver_.waitForMessage(*page, "nativeComms:DATA_FROM_NATIVE", edited).has_value());
    // Another program saves over the file: the window follows it.
    const std::string theirs = "{\"fileVersion\":11,\"theirs\":1}";
    WriteWholeFile(home() + "/.plan.new", e2e::VeradureDocumentBytes(theirs));
    ASSERT_EQ(std::rename((home() + "/.plan.new").c_str(), plan.c_str()), 0);
    EXPECT_TRUE(driver_.waitForMessage(*page, "nativeComms:DATA_UPDATE_FROM_NATIVE", theirs).has_value());

    // The edit it overwrote comes back from the backup.
    ASSERT_TRUE(driver_.send(*page, "REQUEST_BACKUP_DATA"));
    const auto list = driver_.waitForMessage(*page, "nativeComms:BACKUP_DATA_RESULT", plan);
    ASSERT_TRUE(list.has_value());
    const std::optional<Json::Value> backups = JsonParse(driver_.dataAt(*page, *list));
    ASSERT_TRUE(backups && backups->isObject() && backups->size() == 1u);
    const Json::Value& entry = (*backups)[backups->getMemberNames().front()];
    EXPECT_EQ(JsonGetString(entry, "originalFilePath"), plan);
    const std::string backup = JsonGetString(JsonGetArray(entry, "backupFiles")[0], "fileName");
    Json::Value restore(Json::objectValue);
    restore["origPath"] = plan;
    restore["backupFile"] = backup;
    ASSERT_TRUE(driver_.send(*page, "RESTORE_BACKUP", restore));
    const std::string restored = home() + "/restored.ostrel";
    const auto panel = portal_.answer(restored);
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->method, "SaveFile");
    EXPECT_EQ(panel->title, "Restore Backup");
    // Its type reached the desktop's chooser.
    EXPECT_EQ(panel->patterns, std::vector<std::string>{"*.[oO][sS][tT][rR][eE][lL]"});
    EXPECT_TRUE(e2e::WaitForFile(restored));
    EXPECT_TRUE(e2e::RunMainLoopUntil([&] { return e2e::VeradureJsonOfFile(restored) == edited; }));
    EXPECT_EQ(e2e::VeradureJsonOfFile(plan), theirs);
    EXPECT_TRUE(quit(*program));
}

TEST_F(DocumentRoadsTest, TheWelcomePageOffersTheCurrentExamplesAndOpensOneInTheirForm) {
    auto program = start();
    const auto page = driver_.waitForLoad();
    ASSERT_TRUE(page.has_value());
    const auto welcome = driver_.waitForMessage(*page, "nativeComms:WELCOME_UPDATE_ALL");
    ASSERT_TRUE(welcome.has_value());
    const std::optional<Json::Value> data = JsonParse(driver_.dataAt(*page, *welcome));
    ASSERT_TRUE(data.has_value());
    // The current examples, not yet grouped by category.
    std::vector<std::string> examples;
    for (const Json::Value& entry : JsonGetArray(*data, "exampleFiles")) {
        examples.push_back(JsonGetString(entry, "fileIdentifier"));
    }
    EXPECT_EQ(examples, (std::vector<std::string>{"Example_Project_Plan.ostrel", "Starter_Blank.ostrel"}));

    Json::Value open(Json::objectValue);
    open["exampleName"] = "Example_Project_Plan.ostrel";
    ASSERT_TRUE(driver_.send(*page, "WELCOME_OPEN_EXAMPLE_FILE", open));
    EXPECT_TRUE(driver_.waitForMessage(*page, "nativeComms:SAMPLE_DATA_FROM_NATIVE", "Project plan", *welcome));
    EXPECT_TRUE(quit(*program));
}

}  // namespace
