// The crash reporter: its address, the report a crash leaves, and sending it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include "App/CrashReporter.h"
#include "App/MacAppDelegate.h"
#include "Util/JsonUtils.h"
#include "support/TestSupport.h"

namespace {

using ostrel::test::ReadWholeFile;

TEST(CrashReporterTest, TheAddressNamesWhereReportsGoAndTheKey) {
    struct Case {
        const char* dsn;
        std::optional<std::string> endpoint;
    };
    const Case cases[] = {
        {"https://0123456789abcdef0123456789abcdef@reports.example.test/42",
         "https://reports.example.test/api/42/store/"},
        {"http://key@127.0.0.1:8123/7/", "http://127.0.0.1:8123/api/7/store/"},
        {"https://key@reports.example.test/prefix/9", "https://reports.example.test/prefix/api/9/store/"},
        {"https://reports.example.test/42", std::nullopt},   // no key
        {"ftp://key@reports.example.test/42", std::nullopt},  // not http
        {"https://key@reports.example.test", std::nullopt},   // no project
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = CrashReporter::parseDsn(c.dsn);
        EXPECT_EQ(parsed ? std::optional<std::string>(parsed->endpoint) : std::nullopt, c.endpoint) << c.dsn;
    }
    EXPECT_EQ(CrashReporter::parseDsn("https://abc:secret@h.test/1")->key, "abc");
    EXPECT_FALSE(CrashReporter::start({std::nullopt, "r", "e", "/tmp"}));  // off without an address
}

TEST(CrashReporterTest, ACrashLeavesAReportWithTheSignalAndABacktrace) {
    ostrel::test::TempDir folder;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CrashReporter::start({"https://key@reports.example.test/1", "ostrel-sendral-macos@3.0.0", "Mac-Direct",
                              folder.path()});
        raise(SIGSEGV);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::vector<std::string> reports = CrashReporter::pendingReports(folder.path());
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = ReadWholeFile(reports[0]);
    EXPECT_EQ(report.rfind("signal: 11\nrelease: ostrel-sendral-macos@3.0.0\nenvironment: Mac-Direct\nbacktrace:\n", 0), 0u)
        << report;
    EXPECT_GT(report.size(), 100u);
}

TEST(CrashReporterTest, AReportIsSentWithTheReleaseAndEnvironment) {
    httplib::Server server;
    std::string path;
    std::string body;
    std::string auth;
    server.Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
        path = request.path;
        body = request.body;
        auth = request.get_header_value("X-Sentry-Auth");
        response.status = 200;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const CrashReporterSettings settings{"http://thekey@127.0.0.1:" + std::to_string(port) + "/5",
                                         MacAppDelegate::crashReporterReleaseName(), "Mac-Direct", ""};
    const bool sent = CrashReporter::sendReport("signal: 6\nbacktrace:\n", settings, *CrashReporter::parseDsn(*settings.dsn));
    server.stop();
    serving.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(path, "/api/5/store/");
    EXPECT_NE(auth.find("sentry_key=thekey"), std::string::npos);
    const std::optional<Json::Value> event = JsonParse(body);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(JsonGetString(*event, "release"), "ostrel-sendral-macos@" + MacAppDelegate::getAppVersion());
    EXPECT_EQ(JsonGetString(*event, "environment"), "Mac-Direct");
    EXPECT_EQ(JsonGetString(*event, "level"), "fatal");
    EXPECT_EQ(JsonGetString(JsonGetObject(*event, "extra"), "report"), "signal: 6\nbacktrace:\n");

    // Nobody listening: not sent, so the report stays for the next start.
    EXPECT_FALSE(CrashReporter::sendReport("x", settings, *CrashReporter::parseDsn(*settings.dsn)));
}

}  // namespace
