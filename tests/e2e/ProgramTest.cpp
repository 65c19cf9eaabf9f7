// The program itself, started as a child on a test desktop: its welcome
// window, a document named on its command line, a second start handing its
// file to the first, and the crash report a crash leaves for the next start.
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include "App/MacAppDelegate.h"
#include "Util/JsonUtils.h"
#include "e2e/support/InstalledProgram.h"
#include "e2e/support/ProgramMenubar.h"
#include "e2e/support/ProgramProcess.h"
#include "support/PrivateSessionBus.h"

namespace {

using e2e::ProgramProcess;
using e2e::TestDesktop;

// Logged once for each page that has loaded and announced itself, so the tests use it both to wait
// for a start and to count the pages shown since then.
constexpr char kAnnounced[] = "received message: nativeBroadcast:INITIALIZED";
// The name under which the menu bar helper looks for the program on the session bus.
constexpr char kApplicationId[] = "com.tindlewick.OstrelSendral";

std::string WriteDocument(const TestDesktop& desktop, const std::string& name) {
    const std::string path = desktop.home() + "/" + name;
    ostrel::test::WriteWholeFile(path, e2e::VeradureDocumentBytes("{\"fileVersion\":11}"));
    return path;
}

// A missing folder counts as empty, since either state means that nothing was left behind. The
// error code overloads keep a folder that vanishes between the two calls from throwing.
bool FolderIsEmpty(const std::string& folder) {
    std::error_code ec;
    return !std::filesystem::exists(folder, ec) || std::filesystem::is_empty(folder, ec);
}

TEST(ProgramTest, TheProgramShowsItsWelcomeWindowAndEndsCleanly) {
    TestDesktop desktop;
    ProgramProcess program(desktop, {});
    ASSERT_TRUE(program.waitForLine(kAnnounced));
    // The counterpart of the last check: the folder has content while the window is open, so
    // finding it empty later shows a real clean-up.
    EXPECT_FALSE(FolderIsEmpty(desktop.programData() + "/OpenDocuments"));
    program.signal(SIGTERM);
    const auto exit = program.waitForExit();
    ASSERT_TRUE(exit.has_value());
    // Separates an orderly end from death by the signal itself, in which case exited would be
    // false and code would hold the signal's number.
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    // The windows tore down as the program ended.
    EXPECT_TRUE(FolderIsEmpty(desktop.programData() + "/OpenDocuments"));
}

TEST(ProgramTest, ADocumentOnTheCommandLineGetsTheOnlyWindow) {
    TestDesktop desktop;
    const std::string plan = WriteDocument(desktop, "plan.ostrel");
    ProgramProcess program(desktop, {plan});
    ASSERT_TRUE(program.waitForLine(kAnnounced));
    // One read and one web view together show that no extra welcome window was made for the
    // document.
    EXPECT_EQ(program.count("MacDocument: readFromURL"), 1u);
    EXPECT_EQ(program.count("MacDocument: replaceWebView"), 1u);
}

TEST(ProgramTest, TheLastDocumentWindowLeavesTheWelcomeWindowWhoseClosingEndsTheProgram) {
    TestDesktop desktop;
    ostrel::test::PrivateSessionBus bus;
    // The program gets a private bus so that the test can find its menu there without touching the
    // session of whoever runs the tests.
    ProgramProcess program(desktop, {WriteDocument(desktop, "plan.ostrel")}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(program.waitForLine(kAnnounced));
    e2e::ProgramMenubar menubar(bus.address(), kApplicationId);
    ASSERT_TRUE(menubar.choose({"File", "Close"}));
    // A window of its own, whose page announces itself.
    ASSERT_TRUE(e2e::PollUntil([&] { return program.count(kAnnounced) == 2; }));
    // Counts run from the program's start: one view for the document and one for the welcome
    // window that followed it.
    EXPECT_EQ(program.count("MacDocument: replaceWebView"), 2u);
    ASSERT_TRUE(menubar.choose({"File", "Close"}));
    const auto exit = program.waitForExit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    // Closing the welcome window must not bring up another one, so the count stays at two.
    EXPECT_EQ(program.count(kAnnounced), 2u);
}

TEST(ProgramTest, ASecondStartHandsItsFileAndAddressesToTheFirst) {
    TestDesktop desktop;
    ostrel::test::PrivateSessionBus bus;
    // Both starts need the same bus, as that is where the second one finds the first.
    const std::map<std::string, std::string> onBus = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    ProgramProcess first(desktop, {}, onBus);
    // The first program must be up before the second starts; otherwise the second could become the
    // running one itself.
    ASSERT_TRUE(first.waitForLine(kAnnounced));

    const std::string plan = WriteDocument(desktop, "plan.ostrel");
    ProgramProcess second(desktop, {plan, "marrowvale://x-callback-url/51A3/success?access-token=SECRET"}, onBus);
    const auto handedOver = second.waitForExit();
    ASSERT_TRUE(handedOver.has_value());
    EXPECT_TRUE(handedOver->exited);
    EXPECT_EQ(handedOver->code, 0);
    // The second start ends with code 0 and without having shown a page, so it only passed its
    // arguments on.
    EXPECT_EQ(second.count(kAnnounced), 0u);

    ASSERT_TRUE(first.waitForLine("MacDocument: readFromURL"));
    ASSERT_TRUE(first.waitForLine("x-callback-url answer"));
    // The welcome window took the file: still one window.
    EXPECT_EQ(first.count("MacDocument: replaceWebView"), 1u);
    // The address carries an access token, which must not reach the output even though its arrival
    // is logged.
    EXPECT_EQ(first.count("SECRET"), 0u);
}

TEST(ProgramTest, ACrashLeavesAReportThatTheNextStartSends) {
    // The server handles requests on its own threads, so posts is touched only with this mutex
    // held.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<std::string, std::string>> posts;
    httplib::Server server;
    // Every path is accepted, so a report sent to the wrong one fails at the comparison below with
    // the path in view instead of being turned away here.
    server.Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(mutex);
        posts.emplace_back(request.path, request.body);
        arrived.notify_all();
        response.status = 200;
    });
    // Bound before the serving thread starts, because the port chosen by the system goes into the
    // address given to the program.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::map<std::string, std::string> reporting = {
        {"OSTREL_CRASH_REPORT_DSN", "http://testkey@127.0.0.1:" + std::to_string(port) + "/7"}};

    // Shared by both starts: the second finds the report in the folder where the first left it.
    TestDesktop desktop;
    const std::string logs = desktop.programData() + "/Logs";
    {
        ProgramProcess crashing(desktop, {}, reporting);
        ASSERT_TRUE(crashing.waitForLine(kAnnounced));
        crashing.signal(SIGSEGV);
        const auto exit = crashing.waitForExit();
        ASSERT_TRUE(exit.has_value());
        // The program must still die of the signal after writing its report, so the code is the
        // signal's number and not an exit status.
        EXPECT_FALSE(exit->exited);
        EXPECT_EQ(exit->code, SIGSEGV);
    }
    const std::optional<std::string> report = e2e::WaitForFileIn(logs, "crash-");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(ostrel::test::ReadWholeFile(*report).rfind("signal: 11\n", 0), 0u);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The crashing process only leaves the file; sending is up to the next start.
        EXPECT_TRUE(posts.empty());
    }

    ProgramProcess next(desktop, {}, reporting);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The lock is released while waiting, so the server can add its entry. The condition also
        // covers a post that came before the wait began.
        ASSERT_TRUE(arrived.wait_for(lock, e2e::kPatience, [&] { return !posts.empty(); }));
        // The 7 at the end of the configured address becomes part of the path.
        EXPECT_EQ(posts[0].first, "/api/7/store/");
        const std::optional<Json::Value> event = JsonParse(posts[0].second);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(JsonGetString(*event, "release"), "ostrel-sendral-macos@" + MacAppDelegate::getAppVersion());
        EXPECT_EQ(JsonGetString(*event, "environment"), "Mac-Direct");
        EXPECT_NE(JsonGetString(JsonGetObject(*event, "extra"), "report").find("backtrace:"), std::string::npos);
    }
    EXPECT_TRUE(e2e::WaitForFile(*report, true));
    // Stopping the server makes the listening call return, without which the join would wait
    // forever.
    server.stop();
    serving.join();
}

}  // namespace
