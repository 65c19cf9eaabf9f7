// The program's windows, run in this process on the GTK backend: the
// welcome window loads the stand-in page from "ostrelapp://", the page
// announces itself, the schemes serve pages, fonts, files and attachments to
// the view that asks, and navigations away from the page go to the desktop.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "App/MacDocumentController.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Util/Base64.h"
#include "cpp/Archive/ArchiveFixture.h"
#include "e2e/support/WindowHarness.h"
#include "kit/Application.h"
#include "kit/Window.h"

namespace {

using e2e::RunMainLoopUntil;
using e2e::WindowHarness;

// The explicit length keeps the zero bytes; it is also the 69 in the "200 69" that the probes
// below expect.
const std::string kOnePixelPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

// A veradure document with one attachment, laid out by the tests' own writer.
std::string DocumentWithAttachment(const std::string& id, const std::string& bytes) {
    return fixture::Build({{"attachments", {{id, id + ".png", bytes}}},
                           {"veradure", {{"veradure3.json", "veradure3.json", "{\"fileVersion\":11}"}}}})
        .bytes;
}

TEST(WindowTest, TheWelcomeWindowShowsTheStandInPageWhichAnnouncesItself) {
    WindowHarness harness;
    harness.run([](WindowHarness& h) {
        const auto welcome = h.firstPage();
        ASSERT_NE(welcome, nullptr);
        EXPECT_TRUE(h.log().contains("ScriptMessageHandler: received message: nativeBroadcast:INITIALIZED"));
        // The address carries the document's identifier, which ties the page to the window's
        // document.
        EXPECT_EQ(welcome->webView()->uri(), "ostrelapp://editor/index.html?docId=" + welcome->documentIdentifier());
        // The view may become visible only after its page has loaded, so this is waited for while
        // the main loop runs.
        EXPECT_TRUE(RunMainLoopUntil([&] { return welcome->webView()->isVisible(); }));
        EXPECT_EQ(welcome->mainWindow()->title(), "Welcome to Ostrel Sendral");
        EXPECT_TRUE(h.pageLogs(*welcome, "standIn.log(navigator.userAgent)", "OstrelSendral3:Mac"));
        EXPECT_EQ(h.documents().size(), 1u);
    });
}

TEST(WindowTest, TheSchemesServePagesFontsFilesAndAttachments) {
    WindowHarness harness;
    harness.run([](WindowHarness& h) {
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        const std::string home = h.desktop().home();
        ostrel::test::WriteWholeFile(home + "/pic.png", kOnePixelPng);
        ostrel::test::WriteWholeFile(home + "/withAttachment.ostrel", DocumentWithAttachment("A1", kOnePixelPng));
        // Opening a FIFO to read blocks until someone writes, and nobody does here. A handler that
        // simply opened the path would hang.
        ASSERT_EQ(::mkfifo((home + "/pipe").c_str(), 0600), 0);
        ASSERT_TRUE(document->veradureArchiver()->loadArchive(home + "/withAttachment.ostrel"));
        // The plan is never written: only its folder matters, as the place from which relative
        // addresses are resolved. It is set after the archive is loaded, so the document's path is
        // not the archive's.
        document->setFileURL(home + "/plan.ostrel");

        // The expected size is taken from the built resource itself, so another edition of the
        // font does not break the test.
        const auto fontSize = std::filesystem::file_size(std::string(OSTREL_BUILD_RESOURCES) + "/Fonts/NotoSans-Regular.ttf");
        EXPECT_EQ(h.probe(*document, "ostrelapp://editor/NotoSans-Regular.ttf"), "200 " + std::to_string(fontSize));
        EXPECT_EQ(h.probe(*document, "ostrelapp://editor/missing.js"), "failed");
        EXPECT_EQ(h.probeImage(*document, "ostrelEmbedded://attachments/A1"), "loaded 1x1");
        EXPECT_EQ(h.probeImage(*document, "local://" + home + "/pic.png"), "loaded 1x1");
        // The relative path is sent as Base64: "pic.png" is decoded and looked up beside
        // plan.ostrel, which leads to the same picture as the full path above.
        EXPECT_EQ(h.probeImage(*document, "relative://" + Base64EncodeString("pic.png")), "loaded 1x1");
        // A FIFO is refused at once: the window goes on answering.
        EXPECT_EQ(h.probe(*document, "local://" + home + "/pipe"), "failed");
        // Asked after the FIFO on purpose, to show that requests are still answered.
        EXPECT_EQ(h.probe(*document, "local://" + home + "/pic.png"), "200 69");
    });
}

TEST(WindowTest, EachViewIsAnsweredByItsOwnWindow) {
    WindowHarness harness;
    harness.run([](WindowHarness& h) {
        const auto first = h.firstPage();
        ASSERT_NE(first, nullptr);
        const std::string home = h.desktop().home();
        ostrel::test::WriteWholeFile(home + "/withAttachment.ostrel", DocumentWithAttachment("B7", kOnePixelPng));
        // Only the first window gets the attachment, so an answer to the second could come only
        // from the wrong document.
        ASSERT_TRUE(first->veradureArchiver()->loadArchive(home + "/withAttachment.ostrel"));
        h.delegate()->documentController().openUntitledDocumentAndDisplay(true, nullptr);
        ASSERT_TRUE(RunMainLoopUntil([&] { return h.documents().size() == 2; }));
        // The list keeps the welcome window first, so the new document is at index 1.
        const auto second = h.documents()[1];
        // The probes run scripts in the page, so the second one has to be loaded before it is
        // asked.
        ASSERT_TRUE(h.waitForPage(*second));
        // The same address gives two results, depending on the view that asks. The first window is
        // asked last, which shows that the second one's failure did not disturb it.
        EXPECT_EQ(h.probe(*second, "ostrelEmbedded://attachments/B7"), "failed");
        EXPECT_EQ(h.probe(*first, "ostrelEmbedded://attachments/B7"), "200 69");
    });
}

TEST(WindowTest, NavigationsAwayFromThePageGoToTheDesktop) {
    WindowHarness harness;
    harness.run([](WindowHarness& h) {
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        // Waits until the desktop has recorded exactly this address. The record is read again on
        // each pass because the handler runs apart from the window.
        auto opened = [&](const std::string& url) {
            return RunMainLoopUntil([&] {
                const auto opens = h.desktop().recordedOpens();
                return std::find(opens.begin(), opens.end(), url) != opens.end();
            });
        };
        // A followed link and a navigation by script are tried separately, each with its own
        // address, so that one cannot pass for the other. The names end in ".invalid", which is
        // reserved and never resolves.
        ASSERT_TRUE(h.evaluate(*document, "standIn.followLink('https://example.invalid/link')"));
        EXPECT_TRUE(opened("https://example.invalid/link"));
        ASSERT_TRUE(h.evaluate(*document, "standIn.navigate('https://example.invalid/away')"));
        EXPECT_TRUE(opened("https://example.invalid/away"));
        // The page stayed: still the application's own, announced once.
        EXPECT_TRUE(h.pageLogs(*document, "standIn.log(location.protocol)", "ostrelapp:"));
        // A page loaded again would have announced itself a second time.
        EXPECT_EQ(h.log().count("received message: nativeBroadcast:INITIALIZED"), 1u);
        // What may not be opened is not handed on.
        ASSERT_TRUE(h.evaluate(*document, "standIn.followLink('ulysses://x-callback-url/open')"));
        // The refusal is waited for in the log, since a missing entry in the desktop's record
        // could also mean that the link had not been handled yet.
        EXPECT_TRUE(h.log().waitFor("Refused to open a link of the scheme \"ulysses\""));
    });
}

}  // namespace
