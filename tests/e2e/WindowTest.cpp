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
#include "e2e/support/InstalledProgram.h"
#include "e2e/support/WindowHarness.h"
#include "kit/Application.h"
#include "kit/Dialogs.h"
#include "kit/Window.h"
#include "kit/gtk/ApplicationBackend.h"
#include "kit/gtk/MenuBackend.h"
#include "kit/gtk/WindowBackend.h"

namespace {

using e2e::RunMainLoopUntil;
using e2e::WindowHarness;

// The explicit length keeps the zero bytes inside the string. The same 69 comes back as the size
// in the probes' "200 69".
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

GtkWindow* GtkWindowOf(const MacDocument& document) {
    // The document knows its window only through the toolkit's interface; the cast gives null, and
    // so does this function, when another backend is behind it.
    auto backend = std::dynamic_pointer_cast<kit::gtk::WindowBackend>(document.mainWindow());
    return backend ? backend->gtkWindow() : nullptr;
}

// The texts of the labels shown in the window's header bar.
std::vector<std::string> HeaderBarTexts(GtkWindow* window) {
    // Walks the widget tree with a stack of its own. The last child pushed is taken first, so
    // several labels would come out from last to first.
    std::vector<std::string> texts;
    std::vector<GtkWidget*> pending = {gtk_window_get_titlebar(window)};
    while (!pending.empty()) {
        GtkWidget* widget = pending.back();
        pending.pop_back();
        // A hidden widget is dropped before its children are pushed, so labels inside it are left
        // out too. The null check covers a window without a title bar.
        if (widget == nullptr || !gtk_widget_get_visible(widget)) continue;
        if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
            pending.push_back(child);
        }
    }
    return texts;
}

// The alert on show that belongs to the window, and its text; none while
// there is none.
std::optional<std::pair<GtkWidget*, std::string>> AlertOf(GtkWindow* window) {
    // The widget returned is borrowed from GTK and holds no reference, so it is good only while
    // the dialog exists. Callers ask again instead of keeping it.
    std::optional<std::pair<GtkWidget*, std::string>> found;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // The list hands out a new reference for each item, which is given back at the end of
        // every round, whether the window matched or not.
        auto* toplevel = GTK_WINDOW(g_list_model_get_item(toplevels, i));
        // The first match is kept. Being transient for the given window is what ties an alert to
        // it, so alerts of other windows are passed over.
        if (!found && GTK_IS_MESSAGE_DIALOG(toplevel) && gtk_widget_get_visible(GTK_WIDGET(toplevel)) &&
            gtk_window_get_transient_for(toplevel) == window) {
            // Reading the property yields a copy that belongs to the caller; it is put into the
            // result before being freed.
            char* text = nullptr;
            g_object_get(toplevel, "text", &text, nullptr);
            found.emplace(GTK_WIDGET(toplevel), text ? text : "");
            g_free(text);
        }
        g_object_unref(toplevel);
    }
    return found;
}

TEST(WindowTest, TheWelcomeWindowShowsTheStandInPageWhichAnnouncesItself) {
    WindowHarness harness;
    harness.run([](WindowHarness& h) {
        const auto welcome = h.firstPage();
        ASSERT_NE(welcome, nullptr);
        EXPECT_TRUE(h.log().contains("ScriptMessageHandler: received message: nativeBroadcast:INITIALIZED"));
        // The page's address carries the document's identifier.
        EXPECT_EQ(welcome->webView()->uri(), "ostrelapp://editor/index.html?docId=" + welcome->documentIdentifier());
        // The view may be shown later than the page announces itself, so this is waited for and
        // not checked at once.
        EXPECT_TRUE(RunMainLoopUntil([&] { return welcome->webView()->isVisible(); }));
        EXPECT_EQ(welcome->mainWindow()->title(), "Welcome to Ostrel Sendral");
        // The header bar names the window too.
        EXPECT_EQ(HeaderBarTexts(GtkWindowOf(*welcome)), std::vector<std::string>{"Welcome to Ostrel Sendral"});
        EXPECT_TRUE(h.pageLogs(*welcome, "standIn.log(navigator.userAgent)", "OstrelSendral3:Mac"));
        EXPECT_EQ(h.documents().size(), 1u);
    });
}

TEST(WindowTest, AnUnreadableFileNamedAtLaunchIsReportedAboveTheWelcomeWindow) {
    WindowHarness harness;
    const std::string damaged = harness.desktop().home() + "/damaged.ostrel";
    // The file exists but has no archive in it, so the launch fails on its content and not on a
    // missing path.
    ostrel::test::WriteWholeFile(damaged, "not an archive");
    harness.run(
        [](WindowHarness& h) {
            const auto welcome = h.firstDocument();
            ASSERT_NE(welcome, nullptr);
            // The file that failed to load must not stay attached to the window.
            EXPECT_FALSE(welcome->isFileSelected());
            std::optional<std::pair<GtkWidget*, std::string>> alert;
            // The assignment in the condition keeps the alert that ended the wait, so its text and
            // widget can be used below.
            ASSERT_TRUE(RunMainLoopUntil([&] { return (alert = AlertOf(GtkWindowOf(*welcome))).has_value(); }));
            EXPECT_EQ(alert->second, "The selected file does not appear to be valid");
            // Answers as a click on the first button would; the alert must then go away, and the
            // welcome window remains the only one.
            gtk_dialog_response(GTK_DIALOG(alert->first), kit::Dialogs::kFirstButton);
            EXPECT_TRUE(RunMainLoopUntil([&] { return !AlertOf(GtkWindowOf(*welcome)); }));
            EXPECT_EQ(h.documents().size(), 1u);
        },
        {damaged});
}

TEST(WindowTest, TheFileMenuOpensRecentDocumentsAndClearsThem) {
    WindowHarness harness;
    const std::string plan = harness.desktop().home() + "/plan.ostrel";
    const std::string trip = harness.desktop().home() + "/trip.ostrel";
    // Both files must be real documents: trip.ostrel is not opened at launch but is opened through
    // the menu later.
    for (const std::string& path : {plan, trip}) {
        ostrel::test::WriteWholeFile(path, e2e::VeradureDocumentBytes("{\"fileVersion\":11}"));
    }
    harness.run(
        [&](WindowHarness& h) {
            ASSERT_NE(h.firstPage(), nullptr);
            GtkApplication* app = kit::gtk::RunningGtkApplication();
            // Waits until the entry exists and has the wanted state. A missing entry satisfies
            // neither value, so asking for a disabled entry also proves that it is there.
            auto shows = [&](const std::vector<std::string>& labels, bool enabled) {
                return RunMainLoopUntil([&] {
                    const auto entry = kit::gtk::FindMenubarEntry(app, labels);
                    return entry && entry->enabled == enabled;
                });
            };
            // The document opened at launch is there; so is one opened before.
            h.delegate()->documentController().noteNewRecentDocumentURL(trip);
            // plan.ostrel comes from the launch, while trip.ostrel was only noted as recent and
            // has not been opened in this run.
            EXPECT_TRUE(shows({"File", "Open Recent", "plan.ostrel"}, true));
            EXPECT_TRUE(shows({"File", "Open Recent", "trip.ostrel"}, true));
            EXPECT_TRUE(shows({"File", "Open Recent", "Clear Menu"}, true));

            ASSERT_TRUE(kit::gtk::ActivateMenubarEntry(app, {"File", "Open Recent", "trip.ostrel"}));
            ASSERT_TRUE(RunMainLoopUntil([&] { return h.documents().size() == 2; }));
            // The newly opened document is second in the list, after the one from the launch.
            EXPECT_EQ(h.documents()[1]->fileURL(), trip);

            ASSERT_TRUE(kit::gtk::ActivateMenubarEntry(app, {"File", "Open Recent", "Clear Menu"}));
            // The entry itself stays in the cleared menu, only disabled. Waiting for that state
            // first makes sure the menu has been updated before the next line looks for a file
            // that should be gone.
            EXPECT_TRUE(shows({"File", "Open Recent", "Clear Menu"}, false));
            EXPECT_FALSE(kit::gtk::FindMenubarEntry(app, {"File", "Open Recent", "plan.ostrel"}));
            // The list behind the menu must be empty too, not just its display.
            EXPECT_TRUE(h.delegate()->documentController().recentDocumentURLs().empty());
        },
        {plan});
}

TEST(WindowTest, TheSchemesServePagesFontsFilesAndAttachments) {
    WindowHarness harness;
    harness.run([](WindowHarness& h) {
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        const std::string home = h.desktop().home();
        ostrel::test::WriteWholeFile(home + "/pic.png", kOnePixelPng);
        ostrel::test::WriteWholeFile(home + "/withAttachment.ostrel", DocumentWithAttachment("A1", kOnePixelPng));
        // Asserted because the probe below expects "failed": without the pipe, a missing file
        // would give the same answer and the test would prove nothing.
        ASSERT_EQ(::mkfifo((home + "/pipe").c_str(), 0600), 0);
        // Loads the archive into the open window's archiver, from which the attachment address is
        // then served.
        ASSERT_TRUE(document->veradureArchiver()->loadArchive(home + "/withAttachment.ostrel"));
        // Gives the relative addresses their base: "pic.png" beside home/plan.ostrel is
        // home/pic.png. Only the folder matters, as no plan.ostrel is written here.
        document->setFileURL(home + "/plan.ostrel");

        // The size is taken from the built resources, so the check holds when the font file is
        // replaced.
        const auto fontSize = std::filesystem::file_size(std::string(OSTREL_BUILD_RESOURCES) + "/Fonts/NotoSans-Regular.ttf");
        EXPECT_EQ(h.probe(*document, "ostrelapp://editor/NotoSans-Regular.ttf"), "200 " + std::to_string(fontSize));
        EXPECT_EQ(h.probe(*document, "ostrelapp://editor/missing.js"), "failed");
        // An image probe goes further than a status: the view must decode the bytes and find one
        // pixel by one.
        EXPECT_EQ(h.probeImage(*document, "ostrelEmbedded://attachments/A1"), "loaded 1x1");
        EXPECT_EQ(h.probeImage(*document, "local://" + home + "/pic.png"), "loaded 1x1");
        // The path inside a relative address is base64 encoded.
        EXPECT_EQ(h.probeImage(*document, "relative://" + Base64EncodeString("pic.png")), "loaded 1x1");
        // A FIFO is refused at once: the window goes on answering.
        EXPECT_EQ(h.probe(*document, "local://" + home + "/pipe"), "failed");
        // Asked after the pipe, so it also shows that the refused request did not block the ones
        // that follow.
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
        // Only the first window's archiver gets the attachment; the second window opened below
        // knows nothing of it.
        ASSERT_TRUE(first->veradureArchiver()->loadArchive(home + "/withAttachment.ostrel"));
        h.delegate()->documentController().openUntitledDocumentAndDisplay(true, nullptr);
        ASSERT_TRUE(RunMainLoopUntil([&] { return h.documents().size() == 2; }));
        const auto second = h.documents()[1];
        // A probe runs inside the page, so the second page has to be loaded before it can be
        // asked.
        ASSERT_TRUE(h.waitForPage(*second));
        EXPECT_EQ(h.probe(*second, "ostrelEmbedded://attachments/B7"), "failed");
        // The same address works in the first window, so the failure in the second comes from
        // whose view asks and not from the address.
        EXPECT_EQ(h.probe(*first, "ostrelEmbedded://attachments/B7"), "200 69");
    });
}

TEST(WindowTest, NavigationsAwayFromThePageGoToTheDesktop) {
    WindowHarness harness;
    const e2e::TestDesktop& desktop = harness.desktop();
    // Another program's scheme, with a handler registered for it.
    desktop.installApplication("zotero-recorder.desktop",
                               "[Desktop Entry]\nType=Application\nName=Z\nNoDisplay=true\nExec=" + desktop.root() +
                                   "/recorder.sh %u\nMimeType=x-scheme-handler/zotero;\n",
                               {"x-scheme-handler/zotero"});
    // What a file is decides, not its mode bits: a document marked
    // executable (as drives of other systems mark every file) opens, a
    // program without the mark does not.
    const std::string report = desktop.home() + "/report.pdf";
    const std::string tool = desktop.home() + "/tool";
    ostrel::test::WriteWholeFile(report, "%PDF-1.4\n");
    // Gives the document every mode bit, the executable ones included, to show that they do not
    // get it refused.
    std::filesystem::permissions(report, std::filesystem::perms::all);
    std::filesystem::copy_file("/bin/true", tool);
    // Done after the copy because copying a file also copies its permissions. What remains is a
    // real program without any executable bit.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    harness.run([&](WindowHarness& h) {
        const auto document = h.firstPage();
        ASSERT_NE(document, nullptr);
        // Looks for the exact address among all those recorded so far, so each step below uses an
        // address of its own; a repeated one would be found at once.
        auto opened = [&](const std::string& url) {
            return RunMainLoopUntil([&] {
                const auto opens = h.desktop().recordedOpens();
                return std::find(opens.begin(), opens.end(), url) != opens.end();
            });
        };
        ASSERT_TRUE(h.evaluate(*document, "standIn.followLink('https://example.invalid/link')"));
        EXPECT_TRUE(opened("https://example.invalid/link"));
        // A navigation started by script, as opposed to a followed link, must go to the desktop as
        // well.
        ASSERT_TRUE(h.evaluate(*document, "standIn.navigate('https://example.invalid/away')"));
        EXPECT_TRUE(opened("https://example.invalid/away"));
        // The page stayed: still the application's own, announced once.
        EXPECT_TRUE(h.pageLogs(*document, "standIn.log(location.protocol)", "ostrelapp:"));
        // A page that had been left and loaded again would have announced itself a second time.
        EXPECT_EQ(h.log().count("received message: nativeBroadcast:INITIALIZED"), 1u);
        ASSERT_TRUE(h.evaluate(*document, "standIn.followLink('zotero://select/items/1')"));
        EXPECT_TRUE(opened("zotero://select/items/1"));
        // Local files are the page's link requests (the engine keeps the page from file addresses).
        auto openLink = [&](const std::string& link) {
            // The link is put between single quotes as it is, so it must not contain a quote or a
            // backslash.
            return h.evaluate(*document, "standIn.send('OPEN_EXTERNAL_LINK', {path: '" + link + "'})");
        };
        ASSERT_TRUE(openLink("local://" + report));
        EXPECT_TRUE(RunMainLoopUntil([&] {
            const auto opens = h.desktop().recordedOpens();
            // Only part of the record is compared, so the check accepts the file as a plain path
            // as well as inside a longer address.
            return std::any_of(opens.begin(), opens.end(), [&](const std::string& o) { return o.find(report) != std::string::npos; });
        }));
        // What may not be opened is not handed on.
        ASSERT_TRUE(openLink("local://" + tool));
        // A refusal opens nothing that could be waited for, so the logged message serves as the
        // proof.
        EXPECT_TRUE(h.log().waitFor("Refused to open a file link to a program, script or launcher"));
        ASSERT_TRUE(h.evaluate(*document, "standIn.followLink('ulysses://x-callback-url/open')"));
        // Followed in the same way as the zotero link, which was passed on; here the scheme alone
        // leads to the refusal.
        EXPECT_TRUE(h.log().waitFor("Refused to open a link of the scheme \"ulysses\""));
    });
}

}  // namespace
