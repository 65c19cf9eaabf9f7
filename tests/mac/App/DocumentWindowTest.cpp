// The document window on the headless kit: identity, page loading and
// reloading, the navigation policy, showing the page, the title controls,
// the appearance, observers and tear-down.
#include <filesystem>
#include <thread>

#include "App/ContextMenuWKWebView.h"
#include "App/LinkOpening.h"
#include "App/NotificationNames.h"
#include "Update/UpdateNotificationNames.h"
#include "App/WindowDraggableWKWebView.h"
#include "AppFixture.h"
#include "PageFixture.h"
#include "WebBridge/MessageNames.h"
#include "WebBridge/ScriptMessageHandler.h"
#include "kit/NotificationCenter.h"
#include "support/GccFalsePositives.h"

namespace app_test {
namespace {

using Type = kit::NavigationAction::Type;
using Kind = kit::HeadlessWorkspace::Request::Kind;

class DocumentWindowTest : public AppFixture {
protected:
    // The base set-up comes first because Launch() and the accessors work on what it builds.
    // document(0) exists only once Launch() has opened the welcome window, and the view is then
    // taken from that document.
    void SetUp() override {
        AppFixture::SetUp();
        Launch();
        welcome_ = document(0);
        view_ = viewOf(*welcome_);
    }

    // Holding shares of the document and its view keeps both alive after the window closes, so the
    // tear-down test can still ask them what was undone.
    std::shared_ptr<MacDocument> welcome_;
    std::shared_ptr<kit::HeadlessWebView> view_;
};

// The document identifier ties the pieces together: it is the docId in the page's address, the
// name registered with the services and the name of the folder under the open documents. Two
// windows must therefore differ in all of them, and closing one must take away its own entries and
// no others.
TEST_F(DocumentWindowTest, EachWindowHasItsOwnIdentifierFolderPageAndRegistration) {
    controller().openUntitledDocumentAndDisplay(true, nullptr);
    queue_->runUntilIdle();
    ASSERT_EQ(controller().documents().size(), 2u);
    const std::shared_ptr<MacDocument> second = document(1);
    EXPECT_NE(welcome_->documentIdentifier(), second->documentIdentifier());
    EXPECT_EQ(view_->loadedUris(), std::vector<std::string>{"ostrelApp://editor/index.html?docId=" +
                                                             welcome_->documentIdentifier()});
    EXPECT_NE(viewOf(*second)->loadedUris(), view_->loadedUris());
    EXPECT_EQ(services_->listeners,
              (std::vector<std::string>{welcome_->documentIdentifier(), second->documentIdentifier()}));
    for (const auto& d : {welcome_, second}) {
        EXPECT_TRUE(std::filesystem::is_directory(openDocumentsFolder() + "/" + d->documentIdentifier()));
    }

    // The queue is not run between the close and the checks, so the listener and the folder must
    // be gone by the time requestClose() returns.
    windowOf(*second)->requestClose();
    EXPECT_EQ(services_->listeners, std::vector<std::string>{welcome_->documentIdentifier()});
    EXPECT_FALSE(std::filesystem::exists(openDocumentsFolder() + "/" + second->documentIdentifier()));
    EXPECT_TRUE(std::filesystem::is_directory(openDocumentsFolder() + "/" + welcome_->documentIdentifier()));
}

TEST_F(DocumentWindowTest, LoadingTheShownPageAgainIsOneAllowedReload) {
    // The engine writes the scheme in lower case: still the same page.
    view_->setUri("ostrelapp://editor/index.html?docId=" + welcome_->documentIdentifier());
    // The address shown differs from the page's own only in the case of its scheme. It has to
    // count as the same page, so the request becomes a reload and the list of loaded addresses
    // stays at one entry.
    welcome_->loadRequest();
    EXPECT_EQ(view_->reloads(), 0);  // on the main queue, later
    queue_->runUntilIdle();
    EXPECT_EQ(view_->reloads(), 1);
    EXPECT_EQ(view_->loadedUris().size(), 1u);
    // The reload that loadRequest() asked for carries permission for a single Reload navigation.
    // The first decision uses it up, so an identical second one, which the window did not ask for,
    // is refused.
    EXPECT_TRUE(view_->decideNavigation({Type::Reload, view_->uri()}));
    EXPECT_FALSE(view_->decideNavigation({Type::Reload, view_->uri()}));  // the page's own reload
}

// A false positive of GCC 12 on the table of navigations (support/GccFalsePositives.h).
OSTREL_GCC_FALSE_POSITIVE_BEGIN("-Wmaybe-uninitialized")
TEST_F(DocumentWindowTest, NavigationsStayOnTheApplicationsPages) {
    const std::string temp = temp_.path();
    WriteWholeFile(temp + "/notes.txt", "notes");
    WriteWholeFile(temp + "/tool", "binary");
    WriteWholeFile(temp + "/libtool.so.1", "library");
    // The content type is set by hand for these two because their contents are plain words. It is
    // what marks them as a program and a library, and the links to them are refused below.
    workspace_->setContentType(temp + "/tool", "application/x-executable");
    workspace_->setContentType(temp + "/libtool.so.1", "application/x-sharedlib");
    // As a drive formatted for another system shows every file: executable.
    WriteWholeFile(temp + "/report.pdf", "%PDF-1.4\n");
    // The execute bit alone must not count as a program: this file has every permission set and
    // its link is still opened.
    std::filesystem::permissions(temp + "/report.pdf", std::filesystem::perms::all);
    // The name says text and no content type is set, but the contents begin with a script's "#!"
    // line. The link to it is refused.
    WriteWholeFile(temp + "/run.txt", "#!/bin/sh\n");
    WriteWholeFile(temp + "/app.desktop", "[Desktop Entry]\n");
    // The upper-case ending must be recognised as a launcher just like the lower-case one in the
    // line before.
    WriteWholeFile(temp + "/Launch.DESKTOP", "[Desktop Entry]\n");
    workspace_->setHandlerForScheme("ulysses", true);
    // The program's own scheme gets a handler too, so its refusal below cannot come from a missing
    // one. The zotero scheme is left without a handler and is refused for that reason.
    workspace_->setHandlerForScheme(kProgramUrlScheme, true);
    // What one navigation must lead to: allowed is the view's own decision, and opened is the
    // single request the desktop receives, empty when it must receive none. No row has both, so an
    // address is either shown in the view, handed to the desktop or dropped.
    struct Case {
        kit::NavigationAction action;
        bool allowed;
        std::optional<kit::HeadlessWorkspace::Request> opened;
    };
    // The navigation type matters less than the address: a link, a form and a page that moves by
    // itself all send an http or https address to the desktop. One row shows that an address of
    // the application's own scheme can still be refused, when the action's third field is set.
    const Case cases[] = {
        {{Type::Other, "ostrelapp://editor/index.html?docId=1"}, true, {}},
        {{Type::BackForward, "ostrelapp://reader/index.html"}, true, {}},
        {{Type::Other, "about:blank"}, true, {}},
        {{Type::LinkActivated, "https://example.test/a"}, false, {{Kind::Uri, "https://example.test/a"}}},
        {{Type::FormSubmitted, "http://example.test/f"}, false, {{Kind::Uri, "http://example.test/f"}}},
        {{Type::LinkActivated, "mailto:someone@example.test"}, false, {{Kind::Uri, "mailto:someone@example.test"}}},
        // A page that sends itself somewhere else goes to the desktop instead.
        {{Type::Other, "https://example.test/elsewhere"}, false, {{Kind::Uri, "https://example.test/elsewhere"}}},
        {{Type::Other, "ostrelapp://editor/x", true}, false, {}},
        {{Type::LinkActivated, "file://" + temp + "/notes.txt"}, false, {{Kind::File, temp + "/notes.txt"}}},
        {{Type::LinkActivated, "file://" + temp + "/report.pdf"}, false, {{Kind::File, temp + "/report.pdf"}}},
        {{Type::LinkActivated, "file://" + temp + "/tool"}, false, {}},
        {{Type::LinkActivated, "file://" + temp + "/libtool.so.1"}, false, {}},
        {{Type::LinkActivated, "file://" + temp + "/run.txt"}, false, {}},
        {{Type::LinkActivated, "file://" + temp + "/app.desktop"}, false, {}},
        {{Type::LinkActivated, "file://" + temp + "/Launch.DESKTOP"}, false, {}},
        // Another program's registered scheme goes to that program; one that
        // nothing handles, and the program's own, go nowhere.
        {{Type::LinkActivated, "ulysses://x-callback-url/open"}, false, {{Kind::Uri, "ulysses://x-callback-url/open"}}},
        {{Type::LinkActivated, "zotero://select/items/1"}, false, {}},
        {{Type::LinkActivated, "marrowvale://x-callback-url/1/success"}, false, {}},
        {{Type::LinkActivated, "javascript:alert(1)"}, false, {}},
        {{Type::Other, "data:text/html,<p>x</p>"}, false, {}},
    };
    // Requests are cleared before each decision, so the count belongs to this row alone. The
    // ASSERT on the count guards the access to requests[0] and ends the whole test when it fails.
    for (const Case& c : cases) {
        workspace_->clearRequests();
        EXPECT_EQ(view_->decideNavigation(c.action), c.allowed) << c.action.uri;
        const auto requests = workspace_->requests();
        if (c.opened) {
            ASSERT_EQ(requests.size(), 1u) << c.action.uri;
            EXPECT_EQ(requests[0], *c.opened);
        } else {
            EXPECT_TRUE(requests.empty()) << c.action.uri;
        }
    }
    // A refusal shows the user nothing in these rows, so the log is where it can be traced. For a
    // scheme, the message names the scheme that was turned down.
    EXPECT_TRUE(Logged("Refused to open a file link to a program, script or launcher"));
    EXPECT_TRUE(Logged("Refused to open a link of the scheme \"zotero\""));
    EXPECT_TRUE(Logged("Refused to open a link of the scheme \"marrowvale\""));
}
OSTREL_GCC_FALSE_POSITIVE_END

TEST_F(DocumentWindowTest, ThePageShows150MillisecondsAfterEachFinishedLoad) {
    // The view starts hidden, and a failed load must not start the delay: 500 ms later, well past
    // the 150, it is still hidden.
    EXPECT_FALSE(view_->isVisible());
    view_->reportLoad(kit::LoadEvent::Failed, "not found");
    queue_->advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(view_->isVisible());
    view_->reportLoad(kit::LoadEvent::Finished);
    // Time here moves only as the test advances the queue, so the limit can be checked exactly:
    // hidden at 149 ms after the finished load, visible at 150.
    queue_->advance(std::chrono::milliseconds(149));
    EXPECT_FALSE(view_->isVisible());
    queue_->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(view_->isVisible());
}

TEST_F(DocumentWindowTest, TheWebViewIsSetUpForTheApplicationsPage) {
    EXPECT_EQ(view_->customUserAgent(), "OstrelSendral3:Mac");
    // One name is asked for in upper case because scheme names compare without regard to case; it
    // must be found like the lower-case ones.
    for (const char* scheme : {"ostrelapp", "OSTRELEMBEDDED", "local", "relative"}) {
        EXPECT_TRUE(view_->servesScheme(scheme)) << scheme;
    }
    EXPECT_FALSE(view_->servesScheme("file"));
    // Reload is taken out of the context menu, in line with the navigation policy, which refuses a
    // Reload the window has not asked for itself.
    EXPECT_FALSE(view_->keepsContextMenuItem(kit::ContextMenuAction::Reload));
    EXPECT_FALSE(view_->keepsContextMenuItem(kit::ContextMenuAction::InspectElement));
    EXPECT_TRUE(view_->keepsContextMenuItem(kit::ContextMenuAction::Copy));
    EXPECT_TRUE(view_->keepsContextMenuItem(kit::ContextMenuAction::Other));
    EXPECT_EQ(windowOf(*welcome_)->content(), view_);
}

TEST_F(DocumentWindowTest, ScriptMessagesReachTheWindowOnlyFromItsPages) {
    const std::string initialized = R"({"msg":"nativeBroadcast:INITIALIZED"})";
    // The two posts below send the same text to the same handler; only the address the view shows
    // differs. From a foreign page the message must leave the window's state alone, and from the
    // editor page it must take effect.
    view_->setUri("https://example.test/");
    view_->postScriptMessage("nativeCommsBroadcast", initialized);
    EXPECT_FALSE(welcome_->reactIsInitialized());
    view_->setUri("ostrelapp://editor/index.html?docId=" + welcome_->documentIdentifier());
    view_->postScriptMessage("nativeCommsBroadcast", initialized);
    EXPECT_TRUE(welcome_->reactIsInitialized());
}

TEST_F(DocumentWindowTest, TitleControlsFollowTheLoadedState) {
    const int presents = windowOf(*welcome_)->presentCount();
    EXPECT_GE(presents, 1);
    welcome_->setIsFileLoaded(false);  // unchanged: nothing happens
    EXPECT_FALSE(welcome_->isFileSelected());
    // Setting the file alone is not what brings the title controls; the checks come after the
    // loaded flag is set as well. The title is the file's name without folder and extension, so
    // "Summer trip.ostrel" shows as "Summer trip".
    welcome_->setFileURL(temp_.file("Summer trip.ostrel"));
    welcome_->setIsFileLoaded(true);
    EXPECT_TRUE(welcome_->isFileSelected());
    EXPECT_TRUE(windowOf(*welcome_)->titleControlsVisible());
    EXPECT_EQ(windowOf(*welcome_)->title(), "Summer trip");
    // Unloading brings back the welcome title although the file URL is still set, and
    // isFileSelected() stays true: the two states do not fall together.
    welcome_->setIsFileLoaded(false);
    EXPECT_EQ(windowOf(*welcome_)->title(), "Welcome to Ostrel Sendral");
    EXPECT_TRUE(welcome_->isFileSelected());
}

TEST_F(DocumentWindowTest, AppearanceFollowsTheSkin) {
    using A = MacDocument::Appearance;
    // Each row gives a skin, its background and whether it is dark. Names match exactly, so
    // "light" in lower case is unknown and gets the same dark blue as "OstrelBlue", as does a
    // missing skin.
    const std::pair<std::optional<std::string>, A> cases[] = {
        {"Light", {{222, 225, 230}, false}}, {"Dark", {{9, 9, 9}, true}},
        {"HighContrastLight", {{255, 255, 255}, false}}, {"HighContrastDark", {{9, 9, 9}, true}},
        {"Mellow", {{248, 248, 247}, false}}, {"OstrelBlue", {{13, 23, 41}, true}},
        {std::nullopt, {{13, 23, 41}, true}}, {"light", {{13, 23, 41}, true}},
    };
    for (const auto& [skin, appearance] : cases) EXPECT_EQ(MacDocument::appearanceForSkin(skin), appearance);

    kit::UserDefaults::standard()->setString("Mellow", "skin");
    // The window reads the skin from the defaults when it is told to update, which is why the call
    // follows the change.
    welcome_->updateWindowAppearance();
    EXPECT_EQ(windowOf(*welcome_)->background(), (kit::Window::Rgb{248, 248, 247}));
    EXPECT_FALSE(windowOf(*welcome_)->dark());
    // A sheet is moved along y only: 100 becomes 40, while x, width and height stay as they were.
    EXPECT_EQ(MacDocument::willPositionSheet({10, 100, 300, 200}), (MacDocument::Rect{10, 40, 300, 200}));
}

TEST_F(DocumentWindowTest, AnUpdatedWebApplicationPostedFromAnyThreadReloadsThePage) {
    // With the page's own address shown, the request to load it turns into a reload, which is what
    // the counter below measures.
    view_->setUri(welcome_->pageUrl());
    // join() ensures that the post has finished before the first check. A count of 0 there shows
    // that the posting thread has not touched the view; the reload waits for the main queue.
    std::thread([] { kit::NotificationCenter::defaultCenter().post(kJavascriptUpdatedNotification); }).join();
    EXPECT_EQ(view_->reloads(), 0);
    queue_->runUntilIdle();
    EXPECT_EQ(view_->reloads(), 1);
}

TEST_F(DocumentWindowTest, TearDownRunsOnceAndLeavesNothingBehind) {
    const std::string folder = openDocumentsFolder() + "/" + welcome_->documentIdentifier();
    // Checked before the close, so that the later check for a missing handler cannot pass merely
    // because none was ever added.
    ASSERT_TRUE(view_->hasScriptMessageHandler("nativeCommsBroadcast"));
    // A single close has to undo the whole set-up: the script handler, the served schemes, the
    // folder, the message handler and the entry in the controller's list. No queue run is needed
    // in between.
    windowOf(*welcome_)->requestClose();
    EXPECT_TRUE(welcome_->cleanupComplete());
    EXPECT_FALSE(view_->hasScriptMessageHandler("nativeCommsBroadcast"));
    EXPECT_FALSE(view_->servesScheme("ostrelapp"));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(welcome_->messageHandler(), nullptr);
    EXPECT_TRUE(controller().documents().empty());
    welcome_->cleanup();  // again: nothing more
    welcome_->close();
    // Notices after the tear-down reach nothing.
    kit::NotificationCenter::defaultCenter().post(kJavascriptUpdatedNotification);
    // Running the queue gives a reload that was wrongly queued the chance to happen before the
    // counter is read.
    queue_->runUntilIdle();
    EXPECT_EQ(view_->reloads(), 0);
}

TEST_F(DocumentWindowTest, ADraggableWebViewMovesItsWindowFromTheTopStripOnly) {
    auto window = std::make_shared<kit::HeadlessWindow>();
    auto view = std::make_shared<kit::HeadlessWebView>();
    WindowDraggableWKWebView draggable(view, window);
    EXPECT_FALSE(draggable.mouseDownCanMoveWindow());
    EXPECT_FALSE(view->pressForDrag(5, 10));  // not movable by its background
    // Two conditions must hold for a press to move the window: the window is movable by its
    // background, and the press is near the top. At y 10 the press moves it, at y 38 it does not.
    window->setMovableByWindowBackground(true);
    EXPECT_TRUE(view->pressForDrag(5, 10));
    EXPECT_FALSE(draggable.mouseDragged());
    EXPECT_FALSE(view->pressForDrag(5, 38));
    // mouseDragged() depends on the last press: false after the one that moved the window, true
    // after the one at y 38 that was left to the view.
    EXPECT_TRUE(draggable.mouseDragged());
}

// Windows made by the test with surroundings of its own: no delegate at all.
class WindowWithoutDelegateTest : public PageFixture {
protected:
    // The flag is set in the constructor because GoogleTest runs SetUp() after it, so the base
    // already finds it there.
    WindowWithoutDelegateTest() { launches_ = false; }

    // Builds a window by hand in the order the application needs: entered in the surroundings'
    // list, given its controllers, shown, and then the queue run so that its deferred start-up
    // work is done when the caller gets it.
    std::shared_ptr<MacDocument> MakeWindow() {
        auto window = std::make_shared<MacDocument>(surroundings_);
        surroundings_->windows.push_back(window);
        window->makeWindowControllers();
        window->showWindows();
        queue_->runUntilIdle();
        return window;
    }

    // Declared before surroundings_, whose initializer takes a reference to it. Members are built
    // in this order and destroyed in reverse.
    RecordingServices services_{calls_};
    std::shared_ptr<TestSurroundings> surroundings_ = std::make_shared<TestSurroundings>(services_);
};

TEST_F(WindowWithoutDelegateTest, AWindowUsesWhatItIsHandedFromSetUpToClose) {
    ASSERT_EQ(application_->delegate(), nullptr);
    // The archive and the fonts folder are handed over before the window is made, so its page
    // already comes from them.
    surroundings_->editingBundle = resources_ + "/desktop.idxar";
    surroundings_->fonts = resources_ + "/Fonts";
    const std::shared_ptr<MacDocument> window = MakeWindow();
    const std::string id = window->documentIdentifier();
    EXPECT_EQ(services_.listeners, std::vector<std::string>{id});
    EXPECT_EQ(surroundings_->calls, std::vector<std::string>{"updateApplicationMenus"});  // shown, it became main
    // Its page and fonts come from the archive and folder it was handed.
    EXPECT_EQ(window->startURLSchemeTask({window->pageUrl(), ""}).bodyText(), "<p>editor</p>");
    EXPECT_EQ(window->startURLSchemeTask({"ostrelapp://editor/NotoSans-Regular.ttf", ""}).bodyText(), "resource font");

    // Once the page has announced itself, the window sends it the start-up data: the welcome data
    // from the surroundings and the server address from the services.
    Announce(*window);
    queue_->runUntilIdle();
    EXPECT_EQ(LastData(*window, std::string(OutgoingMessage::kWelcomeUpdateAll)), surroundings_->welcomeData);
    EXPECT_EQ(LastData(*window, std::string(OutgoingMessage::kSetFontServerUrl)), services_.dataServerUrl());

    // The page's preferences re-skin every open window of the surroundings.
    const std::shared_ptr<MacDocument> other = MakeWindow();
    kit::UserDefaults::standard()->setString("Mellow", "skin");
    // The message comes from the first window but the check is on the other, so the new skin must
    // have travelled through the surroundings' list of windows.
    Post(*window, Json::Value(Json::objectValue), "PREFERENCES_CHANGED");
    queue_->runUntilIdle();
    EXPECT_EQ(windowOf(*other)->background(), (kit::Window::Rgb{248, 248, 247}));

    // Emptied so that the list afterwards holds just what the close itself reports.
    surroundings_->calls.clear();
    windowOf(*window)->requestClose();
    EXPECT_EQ(surroundings_->calls, std::vector<std::string>{"documentDidClose welcome"});
    EXPECT_EQ(services_.listeners, std::vector<std::string>{other->documentIdentifier()});
}

TEST_F(WindowWithoutDelegateTest, AWindowThatOutlivesItsSurroundingsReachesNothingOfThem) {
    const std::shared_ptr<MacDocument> window = MakeWindow();
    surroundings_->windows.clear();
    // The window holds no share of its surroundings, so this reset ends them while the local
    // pointer keeps the window alive. surroundings() then gives null, and the window has to cope
    // with that.
    surroundings_.reset();
    EXPECT_EQ(window->surroundings(), nullptr);
    Announce(*window);
    queue_->runUntilIdle();
    EXPECT_EQ(LastData(*window, std::string(OutgoingMessage::kWelcomeUpdateAll)), "{}");
    EXPECT_EQ(LastData(*window, std::string(OutgoingMessage::kSetFontServerUrl)), "");
    windowOf(*window)->requestClose();
    EXPECT_TRUE(window->cleanupComplete());
    // The services themselves still exist, but the window reached them through the surroundings.
    // The close completes all the same and leaves its registration behind.
    EXPECT_EQ(services_.listeners, std::vector<std::string>{window->documentIdentifier()});  // unreachable now
}

}  // namespace
}  // namespace app_test
