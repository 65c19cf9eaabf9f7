// The update roads through the program itself (the build that trusts the
// tests' own key), against the account server simulated on 127.0.0.1: a
// newer editor found at launch, downloaded and verified, and loaded in the
// next run; a program update found the same way, prepared, installed as the
// program quits or at once, and the new program started.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "App/MacAppDelegate.h"
#include "Update/FileSignatures.h"
#include "Util/JsonUtils.h"
#include "e2e/roads/RoadsFixture.h"
#include "e2e/support/TestBundleKey.h"
#include "mac/Update/LoopbackAccountServer.h"
#include "support/SignedBundles.h"
#include "support/ZipFixture.h"

#ifndef OSTREL_TESTKEY_PROGRAM_PATH
#error "the gui tests are built with the path of the program that trusts the tests' key"
#endif

namespace {

namespace fs = std::filesystem;
using e2e::RoadTest;
using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::ScriptedAnswer;

constexpr char kCheckPath[] = "/update/checkForUpdate";

class UpdateRoadsTest : public RoadTest {
protected:
    UpdateRoadsTest() : RoadTest(OSTREL_TESTKEY_PROGRAM_PATH) {}

    // The program's settings: the simulated account server and web site.
    std::map<std::string, std::string> serverSettings() const {
        return {{"OSTREL_ACCOUNT_SERVER_URL", server_.BaseUrl()},
                {"OSTREL_WEB_SITE_URL", server_.BaseUrl()},
                {"OSTREL_REQUEST_SIGNING_KEY", server_.SigningKeyBase64()},
                {"OSTREL_ALLOW_LOOPBACK_HTTP", "1"}};
    }
    std::string cache() const { return desktop_.programData() + "/Cache"; }

    static ostrel::test::BundleKeys Keys() { return {e2e::TestBundleSecretKey(), e2e::TestBundlePublicKey()}; }

    // The driven page as a signed editor bundle of the version, served; answers its name.
    std::string serveEditorBundle(const std::string& version) {
        const std::string made = desktop_.root() + "/editor-" + version + ".idxar";
        EXPECT_TRUE(driver_.writeArchive(made, "{\"version\":\"" + version + "\",\"fileVersion\":11,\"standIn\":true}"));
        const std::string name = ostrel::test::SignedBundleName("editor_" + version, made, Keys());
        server_.Script("/bundles/" + name, {200, ReadWholeFile(made), "application/octet-stream"});
        return name;
    }
    // A reply offering the editor section.
    static std::string Offer(const Json::Value& editor) {
        Json::Value reply(Json::objectValue);
        reply["type"] = "LICENSED_VERSIONS";
        reply["analyticsUserId"] = "U-1";
        reply["editor"] = editor;
        return JsonWriteCompact(reply);
    }
    Json::Value section(const std::string& version, const std::string& minShell, const std::string& bundle,
                        const std::string& appcast = "") const {
        Json::Value editor(Json::objectValue);
        editor["version"] = version;
        editor["minShellVersion"] = minShell;
        editor["signature"] = "server-signature";
        editor["fileVersion"] = 11;
        editor["releaseNotesUrl"] = "";
        editor["downloadLink"] = bundle.empty() ? "" : server_.Url("/bundles/" + bundle);
        editor["shellAppcastUrl"] = appcast.empty() ? "" : server_.Url(appcast);
        return editor;
    }

    // A program update: the program laid out anew (its page telling it is
    // the new tree) and zipped as the full installer, listed in a feed signed
    // with the tests' key, the check's reply naming the feed.
    void offerProgramUpdate(const std::string& version, bool tamper = false) {
        const std::string tree = desktop_.root() + "/made/ostrel-sendral";
        ASSERT_TRUE(e2e::InstalledProgram::LayOut(tree, driver_, OSTREL_TESTKEY_PROGRAM_PATH));
        ASSERT_TRUE(driver_.writeArchive(tree + "/share/ostrel-sendral/desktop.idxar",
                                         "{\"version\":\"" + version + "\",\"fileVersion\":11,\"tree\":\"new\"}"));
        std::vector<ostrel::test::ZipEntry> entries;
        for (const auto& entry : fs::recursive_directory_iterator(tree)) {
            if (!entry.is_regular_file()) continue;
            const auto mode = fs::status(entry.path()).permissions();
            entries.push_back(ostrel::test::ZipFile(fs::relative(entry.path(), tree).string(),
                                                    ReadWholeFile(entry.path().string()),
                                                    S_IFREG | static_cast<std::uint32_t>(mode & fs::perms::mask)));
        }
        const std::string installer = desktop_.root() + "/made/OstrelSendral-" + version + ".zip";
        ostrel::test::WriteZip(installer, entries);
        Json::Value manifest;
        ASSERT_TRUE(BuildManifest(version, installer, {}, server_.Url("/installers"), e2e::TestBundleSecretKeyBase64(),
                                  manifest));
        std::string bytes = ReadWholeFile(installer);
        if (tamper) bytes[bytes.size() / 2] ^= 0x01;
        server_.Script("/installers/" + fs::path(installer).filename().string(), {200, bytes, "application/zip"});
        server_.Script("/appcast/program.json", {200, JsonWriteCompact(manifest)});
        // The editor offered needs the newer program, whose feed it names.
        server_.Script(kCheckPath, {200, Offer(section(version, version, "", "/appcast/program.json"))});
    }
    // Whether the tree is the new one (only its page says so).
    bool isNewTree() const {
        return ReadWholeFile(installed_.resources() + "/desktop.idxar").find("\"tree\":\"new\"") != std::string::npos;
    }
    // The version record the page was served with.
    Json::Value pageVersionRecord(const e2e::PageLoad& page) {
        const std::optional<std::string> text = driver_.run(page, "fetch('appVersion.json').then(r => r.json())");
        return text ? JsonParse(*text).value_or(Json::Value()) : Json::Value();
    }

    ostrel::test::LoopbackAccountServer server_;
};

TEST_F(UpdateRoadsTest, ANewerEditorFoundAtLaunchIsDownloadedAndLoadedInTheNextRun) {
    const std::string bundle = serveEditorBundle("3.5.0");
    server_.Script(kCheckPath, {200, Offer(section("3.5.0", "3.0.0", bundle))});
    {
        auto program = start({}, serverSettings());
        const auto page = driver_.waitForLoad();
        ASSERT_TRUE(page.has_value());
        // The check at launch, signed, finds the editor and fetches it.
        ASSERT_TRUE(server_.WaitForRequests(kCheckPath, 1, e2e::kPatience));
        EXPECT_TRUE(server_.RequestsTo(kCheckPath).front().signatureValid);
        EXPECT_TRUE(e2e::WaitForFile(cache() + "/squawk"));
        EXPECT_TRUE(FileExists(cache() + "/" + bundle));
        // The page hears of it and still runs the built-in editor, whose
        // version record tells the program's own version.
        EXPECT_TRUE(driver_.waitForMessage(*page, "nativeComms:CHECK_FOR_LICENSED_UPDATE_RESPONSE",
                                           "\"availableEditor\":\"3.5.0\""));
        EXPECT_EQ(JsonGetString(pageVersionRecord(*page), "version"), MacAppDelegate::getAppVersion());
        EXPECT_TRUE(quit(*program));
    }
    server_.Script(kCheckPath, {200, "{\"type\":\"NO_VERSIONS_RELEASED\"}"});
    auto program = start({}, serverSettings());
    const auto page = driver_.waitForLoad(1);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(JsonGetString(pageVersionRecord(*page), "version"), "3.5.0");
    EXPECT_FALSE(FileExists(cache() + "/squawk"));
    EXPECT_TRUE(quit(*program));
}

TEST_F(UpdateRoadsTest, AProgramUpdateIsPreparedInstalledAsTheProgramQuitsAndTheNewProgramRuns) {
    offerProgramUpdate("3.6.0");
    {
        auto program = start({}, serverSettings());
        ASSERT_TRUE(program->waitForLine("Program update: will install at quit"));
        // Prepared in private; the running program's tree untouched until it quits.
        EXPECT_EQ(fs::status(cache() + "/ProgramUpdate").permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_FALSE(isNewTree());
        server_.Script(kCheckPath, {200, "{\"type\":\"NO_VERSIONS_RELEASED\"}"});
        EXPECT_TRUE(quit(*program));
        EXPECT_EQ(program->count("Installed the program update 3.6.0"), 1u);
    }
    EXPECT_TRUE(isNewTree());
    EXPECT_FALSE(FileExists(cache() + "/ProgramUpdate"));
    // The next start is the new program, from the same place.
    auto program = start({}, serverSettings());
    const auto page = driver_.waitForLoad(1);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(JsonGetString(pageVersionRecord(*page), "tree"), "new");
    EXPECT_TRUE(quit(*program));
}

TEST_F(UpdateRoadsTest, AProgramUpdateInstalledAtOnceStartsTheNewProgramWithTheSameArguments) {
    offerProgramUpdate("3.6.0");
    const std::string plan = home() + "/plan.ostrel";
    ostrel::test::WriteWholeFile(plan, e2e::VeradureDocumentBytes("{\"fileVersion\":11}"));
    auto program = start({plan}, serverSettings());
    const auto page = driver_.waitForLoad();
    ASSERT_TRUE(page.has_value());
    ASSERT_TRUE(program->waitForLine("Program update: will install at quit"));
    server_.Script(kCheckPath, {200, "{\"type\":\"NO_VERSIONS_RELEASED\"}"});
    // The user installs the update now, from the page.
    ASSERT_TRUE(driver_.send(*page, "INSTALL_UPDATE_NOW"));
    ASSERT_TRUE(program->waitForLine("Installed the program update 3.6.0"));
    // The same process, now the new program, opens the same document.
    const auto relaunched = driver_.waitForLoad(1);
    ASSERT_TRUE(relaunched.has_value());
    EXPECT_EQ(JsonGetString(pageVersionRecord(*relaunched), "tree"), "new");
    EXPECT_TRUE(driver_.waitForMessage(*relaunched, "nativeComms:DATA_FROM_NATIVE", "fileVersion"));
    EXPECT_TRUE(isNewTree());
    EXPECT_TRUE(quit(*program));
}

TEST_F(UpdateRoadsTest, ATamperedInstallerIsRefusedAndTheProgramQuitsAsItWas) {
    offerProgramUpdate("3.6.0", true);
    auto program = start({}, serverSettings());
    ASSERT_TRUE(program->waitForLine("Program update: download failed"));
    EXPECT_TRUE(driver_.waitForLoad().has_value());
    EXPECT_TRUE(quit(*program));
    EXPECT_EQ(program->count("Program update: extraction will start"), 0u);
    EXPECT_EQ(program->count("the program update"), 0u);
    EXPECT_FALSE(isNewTree());
    EXPECT_TRUE(ostrel::test::FileExists(installed_.executable()));
}

}  // namespace
