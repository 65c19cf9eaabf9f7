// The GTK backend of the kit against the promises of its interfaces beyond
// the contract all backends share (KitContract.h): the web view's loads,
// evaluations' errors, messages, schemes and navigation decisions, the
// window's closing, and the printer's pages in a PDF file.
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "e2e/support/PdfFiles.h"
#include "e2e/support/TestDesktop.h"
#include "GtkTestBackends.h"
#include "e2e/support/Waiting.h"
#include "kit/DistributedNotificationCenter.h"
#include "kit/Pasteboard.h"
#include "kit/RecentDocuments.h"
#include "kit/WebView.h"
#include "kit/Window.h"
#include "kit/Workspace.h"
#include "kit/gtk/Backends.h"
#include "kit/gtk/GtkServices.h"
#include "support/TestSupport.h"

namespace {

using e2e::RunMainLoopUntil;
using Orientation = kit::PrintInfo::Orientation;

// Gives each test its own window, temporary folder and record of scheme requests, on backends that
// the whole suite shares.
class GtkBackendTest : public testing::Test {
protected:
    // Runs once before the first test, not before each, so what a test changes in the shared
    // services is still there for the next.
    static void SetUpTestSuite() { InstallGtkTestBackends("com.tindlewick.OstrelSendral.BackendTest"); }

    // A view in a window that serves "kittest://host/<name>" from pages.
    std::shared_ptr<kit::WebView> MakeView(std::map<std::string, std::string> pages) {
        auto view = kit::WebView::make();
        // The handler outlives this call, so it holds its own copy of pages. Through this it
        // records every request, including those it fails, which lets a test prove that a page was
        // never asked for.
        view->setSchemeHandler("kittest", [pages, this](const kit::SchemeRequest& request) {
            asked_.push_back(request.uri);
            const std::string name = request.uri.substr(request.uri.find_last_of('/') + 1);
            const auto found = pages.find(name);
            // A name without a page fails with 404; tests use this to make a load fail.
            if (found == pages.end()) return kit::SchemeResponse::failure(404);
            // The response shares ownership of the bytes, so they are copied out of the map into
            // an array that can live as long as it is needed.
            auto bytes = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[found->second.size()]);
            std::copy(found->second.begin(), found->second.end(), bytes.get());
            return kit::SchemeResponse::withBytes(200, "text/html", {}, bytes, found->second.size());
        });
        window_ = kit::Window::make();
        window_->setContent(view);
        window_->present();
        return view;
    }

    // Prints with the GTK printer into printed_ and waits for the completion.
    std::pair<bool, std::string> PrintToFile(const std::string& pdf, const kit::PrintInfo& info) {
        // Empty until the completion runs, which keeps "not answered yet" apart from "answered
        // with a failure".
        std::optional<std::pair<bool, std::string>> outcome;
        kit::gtk::PrinterBackend printer(printed_);
        printer.printPdf(nullptr, std::vector<std::uint8_t>(pdf.begin(), pdf.end()), info,
                         [&](bool printed, const std::string& error) { outcome.emplace(printed, error); });
        EXPECT_FALSE(outcome.has_value());  // after the call has returned
        EXPECT_TRUE(RunMainLoopUntil([&] { return outcome.has_value(); }));
        // If the wait gave up there is no outcome to read; the caller then gets a failure with "no
        // answer".
        return outcome.value_or(std::make_pair(false, std::string("no answer")));
    }

    // Declared before window_ and so destroyed after it: the window holds the view whose scheme
    // handler writes here.
    std::vector<std::string> asked_;
    std::shared_ptr<kit::Window> window_;
    ostrel::test::TempDir dir_;
    // Initialised from dir_, so it must stay declared after it.
    std::string printed_ = dir_.file("printed.pdf");
};

TEST_F(GtkBackendTest, AFailedLoadIsReportedAndNeverFinished) {
    auto view = MakeView({{"ok.html", "<p>ok</p>"}});
    std::vector<kit::LoadEvent> events;
    view->setLoadHandler([&](kit::LoadEvent event, const std::string&) { events.push_back(event); });
    // Only ok.html is served, so this load gets the 404. The test waits for the failure before it
    // starts the next load, which keeps the two loads' events from mixing.
    view->loadUri("kittest://host/gone.html");
    ASSERT_TRUE(RunMainLoopUntil([&] { return !events.empty() && events.back() == kit::LoadEvent::Failed; }));
    view->loadUri("kittest://host/ok.html");
    ASSERT_TRUE(RunMainLoopUntil([&] { return !events.empty() && events.back() == kit::LoadEvent::Finished; }));
    using E = kit::LoadEvent;
    // The failed load goes from Started straight to Failed, with neither Committed nor Finished;
    // the load after it runs its full course in the same view.
    EXPECT_EQ(events, (std::vector<E>{E::Started, E::Failed, E::Started, E::Committed, E::Finished}));
    EXPECT_EQ(view->uri(), "kittest://host/ok.html");
}

TEST_F(GtkBackendTest, EvaluationsAnswerLaterAndMessagesArriveAsJson) {
    auto view = MakeView({{"page.html", "<p>page</p>"}});
    std::vector<std::string> messages;
    view->addScriptMessageHandler("probe", [&](const std::string& json) { messages.push_back(json); });
    bool finished = false;
    // Later events leave the flag as it is: once Finished has been seen it stays true.
    view->setLoadHandler([&](kit::LoadEvent event, const std::string&) { finished |= event == kit::LoadEvent::Finished; });
    view->loadUri("kittest://host/page.html");
    ASSERT_TRUE(RunMainLoopUntil([&] { return finished; }));

    std::vector<std::optional<std::string>> outcomes;
    // The message is sent from inside the script, so it takes the page's own route to the handler
    // and not a shortcut of the test.
    view->evaluateJavaScript("window.webkit.messageHandlers.probe.postMessage({a: 1, b: 'x'})",
                             [&](const std::optional<std::string>& error) { outcomes.push_back(error); });
    view->evaluateJavaScript("throw new Error('boom')", [&](const std::optional<std::string>& error) { outcomes.push_back(error); });
    EXPECT_TRUE(outcomes.empty());
    ASSERT_TRUE(RunMainLoopUntil([&] { return outcomes.size() == 2; }));
    // The text after << is evaluated only when the check fails, and then there is an error to
    // read.
    EXPECT_FALSE(outcomes[0].has_value()) << *outcomes[0];
    ASSERT_TRUE(outcomes[1].has_value());
    EXPECT_NE(outcomes[1]->find("boom"), std::string::npos);
    ASSERT_EQ(messages.size(), 1u);
    // The object literal arrives as compact JSON, its bare keys quoted and its single-quoted
    // string in double quotes.
    EXPECT_EQ(messages[0], R"({"a":1,"b":"x"})");
}

TEST_F(GtkBackendTest, ScriptDialogsWaitForTheirAnswer) {
    auto view = MakeView({{"page.html", "<p>page</p>"}});
    std::vector<std::string> messages;
    view->addScriptMessageHandler("probe", [&](const std::string& json) { messages.push_back(json); });
    std::vector<kit::ScriptDialog> asked;
    // Holds the answer the script is waiting for; empty while no dialog is open.
    kit::WebView::ScriptDialogReply reply;
    view->setScriptDialogHandler([&](const kit::ScriptDialog& dialog, kit::WebView::ScriptDialogReply answer) {
        asked.push_back(dialog);
        reply = std::move(answer);
    });
    bool finished = false;
    view->setLoadHandler([&](kit::LoadEvent event, const std::string&) { finished |= event == kit::LoadEvent::Finished; });
    view->loadUri("kittest://host/page.html");
    ASSERT_TRUE(RunMainLoopUntil([&] { return finished; }));
    // call is the expression whose value the page posts back, and posted is the JSON text that
    // must arrive once the dialog has been answered with confirmed and text.
    struct Case {
        std::string call;
        kit::ScriptDialog::Kind kind;
        bool confirmed;
        std::optional<std::string> text;
        std::string posted;
    };
    // alert() returns undefined, so its case posts a comparison instead, which gives true only
    // once alert() has returned. The prompt's default is 'x' but the answer is "typed", so the
    // posted text can't be the default.
    const Case cases[] = {
        {"confirm('Sure?')", kit::ScriptDialog::Kind::Confirm, true, std::nullopt, "true"},
        {"confirm('Sure?')", kit::ScriptDialog::Kind::Confirm, false, std::nullopt, "false"},
        {"alert('Done') === undefined", kit::ScriptDialog::Kind::Alert, true, std::nullopt, "true"},
        {"prompt('Name?', 'x')", kit::ScriptDialog::Kind::Prompt, true, std::string("typed"), "\"typed\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        messages.clear();
        // The dialog opens from a timer, after the evaluation itself is over, so the evaluation is
        // not what waits for the answer. The posting stands around the call: no message can come
        // before the dialog returns.
        view->evaluateJavaScript("setTimeout(() => window.webkit.messageHandlers.probe.postMessage(" + c.call + "), 0)",
                                 nullptr);
        ASSERT_TRUE(RunMainLoopUntil([&] { return static_cast<bool>(reply); }));
        EXPECT_EQ(asked.back().kind, c.kind);
        EXPECT_TRUE(messages.empty());  // the script waits for the answer
        // Taken out and cleared before it is called, because the next round waits for reply to be
        // set. A moved-from function may still count as set, hence the explicit nullptr.
        auto answer = std::move(reply);
        reply = nullptr;
        answer(c.confirmed, c.text);
        ASSERT_TRUE(RunMainLoopUntil([&] { return !messages.empty(); }));
        EXPECT_EQ(messages[0], c.posted);
    }
    // The dialogs were asked in the order of the cases: index 0 is the first confirm, index 3 the
    // prompt.
    EXPECT_EQ(asked[0].message, "Sure?");
    EXPECT_EQ(asked[3].defaultText, "x");
}

TEST_F(GtkBackendTest, ARefusedNavigationNeverReachesItsScheme) {
    auto view = MakeView({{"start.html", "<a id='l' href='kittest://host/other.html'>x</a>"}, {"other.html", "<p>other</p>"}});
    std::vector<std::string> decided;
    // Lets loadUri through and refuses a clicked link. Both are noted, so the start page is
    // decided[0] and the link decided[1].
    view->setNavigationPolicy([&](const kit::NavigationAction& action) {
        decided.push_back(action.uri);
        return action.type != kit::NavigationAction::Type::LinkActivated;
    });
    bool finished = false;
    view->setLoadHandler([&](kit::LoadEvent event, const std::string&) { finished |= event == kit::LoadEvent::Finished; });
    view->loadUri("kittest://host/start.html");
    ASSERT_TRUE(RunMainLoopUntil([&] { return finished; }));
    view->evaluateJavaScript("document.getElementById('l').click()", nullptr);
    ASSERT_TRUE(RunMainLoopUntil([&] { return decided.size() == 2; }));
    EXPECT_EQ(decided[1], "kittest://host/other.html");
    // other.html has a page and would have been served, so its absence here comes from the
    // refusal. The view's address stays where it was too.
    EXPECT_EQ(asked_, std::vector<std::string>{"kittest://host/start.html"});
    EXPECT_EQ(view->uri(), "kittest://host/start.html");
}

// A link that opens a window of its own and window.open reach the policy as
// well, marked as asking for a new window; refused, they load nothing.
TEST_F(GtkBackendTest, NewWindowNavigationsReachThePolicyMarkedSo) {
    auto view = MakeView({{"start.html", "<a id='b' href='kittest://host/blank.html' target='_blank'>x</a>"},
                          {"blank.html", "<p>blank</p>"},
                          {"popup.html", "<p>popup</p>"}});
    std::vector<kit::NavigationAction> decided;
    // Refuses by the newWindow mark alone: were a request to arrive without the mark, it would be
    // allowed and its page asked for.
    view->setNavigationPolicy([&](const kit::NavigationAction& action) {
        decided.push_back(action);
        return !action.newWindow;
    });
    bool finished = false;
    view->setLoadHandler([&](kit::LoadEvent event, const std::string&) { finished |= event == kit::LoadEvent::Finished; });
    view->loadUri("kittest://host/start.html");
    ASSERT_TRUE(RunMainLoopUntil([&] { return finished; }));
    const std::pair<const char*, const char*> cases[] = {
        {"document.getElementById('b').click()", "kittest://host/blank.html"},
        {"window.open('kittest://host/popup.html')", "kittest://host/popup.html"},
    };
    for (const auto& [script, uri] : cases) {
        SCOPED_TRACE(script);
        // Cleared so that decided[0] belongs to this case and not to the start page or the case
        // before.
        decided.clear();
        view->evaluateJavaScript(script, nullptr);
        ASSERT_TRUE(RunMainLoopUntil([&] { return !decided.empty(); }));
        EXPECT_EQ(decided[0].uri, uri);
        EXPECT_TRUE(decided[0].newWindow);
    }
    // Both targets have pages, so a request that got past the policy would be listed after the
    // start page.
    EXPECT_EQ(asked_, std::vector<std::string>{"kittest://host/start.html"});
    EXPECT_EQ(view->uri(), "kittest://host/start.html");
}

TEST_F(GtkBackendTest, AWindowAsksBeforeTheUserClosesItAndTellsOnce) {
    auto window = kit::Window::make();
    int closed = 0;
    bool allow = false;
    // Captures allow by reference, so the test can change the answer between two attempts at
    // closing.
    window->setCloseRequestHandler([&] { return allow; });
    window->setClosedHandler([&] { ++closed; });
    window->setTitle("Plan");
    window->present();
    ASSERT_TRUE(RunMainLoopUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(window->title(), "Plan");
    // performClose() takes the user's way and asks the handler first. The refusal leaves the
    // window visible and the closed handler uncalled.
    window->performClose();
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(window->isVisible());
    allow = true;
    window->performClose();
    EXPECT_EQ(closed, 1);
    // Closing a window that is already closed must not tell a second time.
    window->close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->isVisible());
}

// A desktop without a session bus still has the program's own notifications.
TEST_F(GtkBackendTest, WithoutASessionBusDistributedNotificationsStayInTheProcess) {
    const char* const before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied at once, since the pointer from getenv may not outlive the setenv that follows.
    const std::optional<std::string> address = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_.file("no-bus")).c_str(), 1);
    kit::DistributedNotificationCenter::install(nullptr);  // none but the desktop's
    kit::gtk::InstallBackends("com.tindlewick.OstrelSendral.BackendTest");
    // Put back before the first check, so a failing test can't leave the rest of the process with
    // a bus address where nothing listens. A variable that was unset is unset again, not left as
    // an empty string.
    if (address) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    const auto center = kit::DistributedNotificationCenter::shared();
    std::vector<std::string> seen;
    center->addObserver("Ping", [&](const kit::DistributedNotification& n) { seen.push_back(n.object.value_or("none")); });
    // The post succeeds without a bus, but the observer hears of it only when the main loop runs,
    // as it would for any other.
    EXPECT_TRUE(center->post("Ping", std::string("here")));
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(RunMainLoopUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::string>{"here"});
}

TEST_F(GtkBackendTest, AFilesContentTypeIsWhatItHoldsNotItsModeBits) {
    const std::vector<std::string> programs = {"application/x-executable", "application/x-sharedlib",
                                               "application/x-desktop"};
    // A real program is copied for this case; the other files are made up from just their first
    // bytes or lines.
    std::filesystem::copy_file("/bin/true", dir_.file("tool"));
    // The literal is split because the E of ELF would otherwise be read as part of the hex escape.
    // The length of 7 is given outright, and the zero bytes are added as a counted string.
    ostrel::test::WriteWholeFile(dir_.file("libplan.so.1"), std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0'));
    ostrel::test::WriteWholeFile(dir_.file("run"), "#!/bin/sh\necho\n");
    // The upper-case ending checks that a launcher is known by its name whatever the case.
    ostrel::test::WriteWholeFile(dir_.file("Launch.DESKTOP"), "[Desktop Entry]\nType=Application\n");
    ostrel::test::WriteWholeFile(dir_.file("report.pdf"), "%PDF-1.4\n");
    ostrel::test::WriteWholeFile(dir_.file("notes.txt"), "notes");
    const std::pair<const char*, bool> cases[] = {
        {"tool", true}, {"libplan.so.1", true}, {"run", true}, {"Launch.DESKTOP", true},
        {"report.pdf", false}, {"notes.txt", false}, {"missing", false},
    };
    for (const auto& [name, program] : cases) {
        // Every file gets all its permission bits, so report.pdf and notes.txt are executable too
        // and still must not count as programs. The missing one is left out because permissions()
        // throws for a path that does not exist.
        if (std::filesystem::exists(dir_.file(name))) std::filesystem::permissions(dir_.file(name), std::filesystem::perms::all);
        EXPECT_EQ(kit::Workspace::shared()->fileIsOfContentType(dir_.file(name), programs), program) << name;
    }
    // The match covers parent types: a shell script also counts as text/plain.
    EXPECT_TRUE(kit::Workspace::shared()->fileIsOfContentType(dir_.file("run"), {"text/plain"}));  // a kind of text
}

TEST_F(GtkBackendTest, TheClipboardAndTheRecentListKeepWhatTheyAreGiven) {
    // A character beyond ASCII and a line break show that the text comes back whole.
    kit::Pasteboard::shared()->setString("Ostrel \u00e9\n2");
    std::optional<std::string> read;
    // A flag of its own, because read is also empty when the clipboard holds no text.
    bool done = false;
    kit::Pasteboard::shared()->readString([&](const std::optional<std::string>& text) {
        read = text;
        done = true;
    });
    ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
    EXPECT_EQ(read, "Ostrel \u00e9\n2");

    const std::string path = std::string(g_get_home_dir()) + "/plan.ostrel";
    kit::RecentDocuments::shared()->add(path, "application/x-ostrel");
    // The whole list is compared, so this holds only when it was empty before the test.
    EXPECT_EQ(kit::RecentDocuments::shared()->paths(), std::vector<std::string>{path});
    kit::RecentDocuments::shared()->clear();
    EXPECT_TRUE(kit::RecentDocuments::shared()->paths().empty());
}

TEST_F(GtkBackendTest, ThePrinterTurnsPagesToThePaperAndFitsThemBetweenTheMargins) {
    struct Case {
        double pageWidth, pageHeight;
        Orientation orientation;
        double sheetWidth, sheetHeight;
        // The bar (100 x 300 points at 20, 20 on the page) as it lands on the sheet.
        double left, top, right, bottom;
    };
    // Letter less its margins leaves 540 x 720. First case: the page starts at (612 - 300) / 2 =
    // 156 and (792 - 400) / 2 = 196, and the bar 20 further in, at 176, 216. Second: turned
    // clockwise the page is 400 x 300 and starts at 196, 156; the bar's 20 from the top becomes 20
    // from the right edge, so it spans 276 to 576. Third: 720 / 1440 = 0.5 makes it 300 x 720 from
    // 156, 36, with the bar's offset 10 and its size 50 x 150.
    const Case cases[] = {
        // Upright on upright paper: centred between 36-point margins, unscaled.
        {300, 400, Orientation::Portrait, 612, 792, 176, 216, 276, 516},
        // Upright on turned paper: turned a quarter, the bar lies across.
        {300, 400, Orientation::Landscape, 792, 612, 276, 176, 576, 276},
        // Twice the printable height: half the size.
        {600, 1440, Orientation::Portrait, 612, 792, 166, 46, 216, 196},
    };
    for (const Case& c : cases) {
        // The paper is given upright in every case; the orientation alone turns the sheet to 792 x
        // 612. With all margins alike, turning them along with the paper makes no difference.
        const kit::PrintInfo info{36, 36, 36, 36, "Letter", 612, 792, c.orientation};
        const auto [printed, error] = PrintToFile(e2e::MakePdf(2, c.pageWidth, c.pageHeight), info);
        EXPECT_TRUE(printed) << error;
        const auto pages = e2e::ReadPdf(printed_);
        ASSERT_TRUE(pages.has_value());
        ASSERT_EQ(pages->size(), 2u);
        // Both pages must land alike, so placing one page may not shift the next.
        for (const e2e::PdfPage& page : *pages) {
            EXPECT_NEAR(page.width, c.sheetWidth, 0.5);
            EXPECT_NEAR(page.height, c.sheetHeight, 0.5);
            EXPECT_NEAR(page.inkLeft, c.left, 2) << c.pageWidth << "x" << c.pageHeight;
            EXPECT_NEAR(page.inkTop, c.top, 2);
            EXPECT_NEAR(page.inkRight, c.right, 2);
            EXPECT_NEAR(page.inkBottom, c.bottom, 2);
        }
    }
}

TEST_F(GtkBackendTest, ThePrinterPrintsNothingOfBytesThatAreNoPdf) {
    // Three ways of being no PDF: other content, a right beginning with nothing usable after it,
    // and no bytes at all.
    for (const std::string& bytes : {std::string("<html>not a pdf</html>"), std::string("%PDF-1.4 broken"),
                                    std::string()}) {
        const auto [printed, error] = PrintToFile(bytes, kit::PrintInfo{});
        EXPECT_FALSE(printed);
        EXPECT_FALSE(error.empty());
        // A refused job leaves no file behind, not even an empty one. The folder is new for each
        // test, so a file found here could only come from this test's jobs.
        EXPECT_FALSE(ostrel::test::FileExists(printed_));
    }
}

}  // namespace
