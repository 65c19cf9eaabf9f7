// The Ulysses sync over the real desktop path, on a private session bus: the
// program's request leaves through the desktop's handler of "ulysses:" (a
// stand-in registered in the test's own data folder), which answers by
// opening the program's callback address; the running program receives it
// through its application's "open" and completes the read. Both programs are
// D-Bus activatable, so no address (and no access token) is ever put on a
// command line.
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>
#include <json/json.h>

#include "Util/JsonUtils.h"
#include "e2e/support/ProgramProcess.h"
#include "e2e/support/WindowHarness.h"
#include "support/PrivateSessionBus.h"
#include "support/SimulatedUlysses.h"

#if !defined(OSTREL_ULYSSES_HANDLER_PATH) || !defined(OSTREL_DESKTOP_ENTRY)
#error "the gui tests are built with the paths of the Ulysses stand-in and the program's desktop entry"
#endif

namespace {

using e2e::BusActivatedEntry;
using e2e::WindowHarness;

TEST(UlyssesDesktopTest, AnAnswerComesBackThroughTheDesktopAndCompletesTheRead) {
    WindowHarness harness;
    ostrel::test::PrivateSessionBus bus;
    const e2e::TestDesktop& desktop = harness.desktop();
    const std::string marks = desktop.root() + "/commands-run.txt";
    const std::string marker = desktop.root() + "/mark.sh";
    ostrel::test::WriteWholeFile(marker, "#!/bin/sh\necho run >> '" + marks + "'\n");
    ::chmod(marker.c_str(), 0700);
    const std::string ulyssesId = "com.tindlewick.OstrelSendral.TestUlysses" + std::to_string(::getpid());
    desktop.installApplication(ulyssesId + ".desktop", BusActivatedEntry("Ulysses stand-in", marker, "ulysses"),
                               {"x-scheme-handler/ulysses"});
    desktop.installApplication(harness.applicationId() + ".desktop",
                               BusActivatedEntry("Ostrel Sendral under test", marker, "marrowvale"),
                               {"x-scheme-handler/marrowvale"});
    e2e::ProgramProcess ulysses(e2e::ProgramProcess::Command{}, desktop, {OSTREL_ULYSSES_HANDLER_PATH, ulyssesId},
                                {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(ulysses.waitForLine("ready"));

    harness.run([&](WindowHarness& h) {
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(h.evaluate(*document, "standIn.watch('nativeComms:ULYSSES_AUTH_RECEIVED');"
                                          "standIn.watch('nativeComms:SYNC_DATA_FROM_NATIVE')"));
        ASSERT_TRUE(h.evaluate(*document, "standIn.send('PUSH_SYNC_CONFIG_TO_NATIVE', {syncEnabled: true, "
                                          "syncApplication: 'syncApplications_ULYSSES', syncRootFolders: 'M'})"));
        ASSERT_TRUE(h.log().waitFor("JS log: got nativeComms:SYNC_DATA_FROM_NATIVE"));
        EXPECT_TRUE(h.log().contains("JS log: got nativeComms:ULYSSES_AUTH_RECEIVED"));
        // The manuscript as the stand-in's library holds it.
        for (const std::string& line : h.log().lines()) {
            if (line.rfind("JS log: got nativeComms:SYNC_DATA_FROM_NATIVE ", 0) != 0) continue;
            const std::optional<Json::Value> tree = JsonParse(line.substr(line.find('{')));
            ASSERT_TRUE(tree.has_value()) << line;
            EXPECT_TRUE(tree->isMember("documentSac")) << "the current representation";
            EXPECT_EQ((*tree)["documents"]["a"]["label"], "Opening");
            EXPECT_EQ((*tree)["documents"]["b"]["label"], "Middle");
        }
        EXPECT_EQ(ulysses.count("request authorize"), 1u);
        EXPECT_GE(ulysses.count("answered"), 2u);
        EXPECT_EQ(ulysses.count("not answered"), 0u);
        // The token went to the program and back, and is written nowhere.
        const std::string token = ostrel::test::SimulatedUlysses().token();
        EXPECT_EQ(h.log().count(token), 0u);
        EXPECT_EQ(ulysses.count(token), 0u);
    });
    // Every address went over the bus: neither command was run.
    EXPECT_FALSE(ostrel::test::FileExists(marks));
}

TEST(UlyssesDesktopTest, TheShippedEntryHandsAnAnswerToTheRunningProgramOverTheBus) {
    e2e::TestDesktop desktop;
    ostrel::test::PrivateSessionBus bus;
    e2e::ProgramProcess validate(e2e::ProgramProcess::Command{}, desktop, {"/usr/bin/desktop-file-validate", OSTREL_DESKTOP_ENTRY});
    const auto checked = validate.waitForExit();
    ASSERT_TRUE(checked.has_value());
    EXPECT_TRUE(checked->exited && checked->code == 0);
    // The entry's command finds a stand-in that only leaves a mark: the
    // running program must be reached over the bus.
    const std::string marks = desktop.root() + "/commands-run.txt";
    std::filesystem::create_directories(desktop.root() + "/bin");
    ostrel::test::WriteWholeFile(desktop.root() + "/bin/ostrel-sendral", "#!/bin/sh\necho run >> '" + marks + "'\n");
    ::chmod((desktop.root() + "/bin/ostrel-sendral").c_str(), 0700);
    desktop.installApplication("com.tindlewick.OstrelSendral.desktop", ostrel::test::ReadWholeFile(OSTREL_DESKTOP_ENTRY),
                               {"x-scheme-handler/marrowvale"});
    e2e::ProgramProcess program(desktop, {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(program.waitForLine("received message: nativeBroadcast:INITIALIZED"));

    desktop.apply();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ::setenv("PATH", (desktop.root() + "/bin:" + std::getenv("PATH")).c_str(), 1);
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(
        "marrowvale://x-callback-url/51A3/success?access-token=SECRET", nullptr, &error);
    EXPECT_TRUE(launched) << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    EXPECT_TRUE(program.waitForLine("x-callback-url answer"));
    EXPECT_EQ(program.count("SECRET"), 0u);
    EXPECT_EQ(program.count("MacDocument: replaceWebView"), 1u);
    EXPECT_FALSE(ostrel::test::FileExists(marks));
}

}  // namespace
