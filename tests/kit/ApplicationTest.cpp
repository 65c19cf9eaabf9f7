// The application's launch order, a second start, the end, and where menu
// actions go, on the headless backend.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/DocumentController.h"
#include "kit/headless/HeadlessApplication.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/headless/HeadlessWindow.h"
#include "kit/Menu.h"
#include "kit/NotificationCenter.h"

namespace {

// A headless application is driven through launches, activation, actions and its end, and one
// ordered event log is compared with the expected sequence. The document, controller and delegate
// below write to that log through this pointer, which is set to the running fixture's events_ in
// SetUp and cleared in TearDown; the fixture's own lambdas write to the same vector directly. The
// fixture also swaps in its own main queue and application and puts the earlier ones back. The
// menu tests at the end use none of this.
std::vector<std::string>* gEvents = nullptr;

class TestDocument : public kit::Document {
public:
    // Accepts any path without touching the disk, so the paths in these tests need not exist.
    bool readFromURL(const std::string& path, const std::string&, kit::DocumentError*) override {
        gEvents->push_back("read " + path);
        return true;
    }
    // The window exists from here on but is shown only by showWindows, which dereferences it and
    // so has to come second.
    void makeWindowControllers() override { window_ = kit::Window::make(); }
    void showWindows() override { window_->present(); }
    std::shared_ptr<kit::Window> windowForSheet() const override { return window_; }

private:
    std::shared_ptr<kit::Window> window_;
};

class TestController : public kit::DocumentController {
public:
    // This is the only registered type, so a .doc path and an untitled document both appear in the
    // log as "make test.doc".
    TestController() { registerDocumentType({"test.doc", {"doc"}, "application/x-test", true}); }

protected:
    // Logs before the document exists, so "make" comes ahead of the "read" of the same document.
    std::shared_ptr<kit::Document> makeDocumentOfType(const std::string& type) override {
        gEvents->push_back("make " + type);
        return std::make_shared<TestDocument>();
    }
};

class RecordingDelegate : public kit::ApplicationDelegate {
public:
    void applicationWillFinishLaunching() override { gEvents->push_back("willFinishLaunching"); }
    void applicationDidFinishLaunching() override { gEvents->push_back("didFinishLaunching"); }
    void applicationWillBecomeActive() override { gEvents->push_back("willBecomeActive"); }
    void applicationWillTerminate() override { gEvents->push_back("willTerminate"); }
    bool applicationShouldOpenUntitledFile() override { return true; }
    // Logs each action it is offered but claims just one. Returning false for the rest lets
    // sendAction go on to the platform's own handling, as newDocument: shows.
    bool performAction(const std::string& action, long) override {
        gEvents->push_back("delegate " + action);
        return action == "delegateAction:";
    }
};

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        // Has to be set before anything is launched, because the classes above dereference gEvents
        // without a check.
        gEvents = &events_;
        // install returns what it replaced, which is kept so that TearDown can put it back.
        previousQueue_ = kit::MainQueue::install(std::make_shared<kit::HeadlessMainQueue>());
        previous_ = kit::Application::install(application_);
        application_->setDelegate(std::make_shared<RecordingDelegate>());
        application_->setOpenUrlHandler([this](const std::string& url) { events_.push_back("url " + url); });
        terminated_ = kit::NotificationCenter::defaultCenter().addObserver(
            kit::kApplicationWillTerminateNotification, [this](const kit::Notification&) { events_.push_back("notice"); });
    }
    void TearDown() override {
        // The observer captures this fixture, so it has to leave the process-wide notification
        // center before the fixture is destroyed.
        kit::NotificationCenter::defaultCenter().removeObserver(terminated_);
        application_->setDelegate(nullptr);
        kit::Application::install(previous_);
        kit::MainQueue::install(previousQueue_);
        gEvents = nullptr;
    }

    std::vector<std::string> events_;
    // Constructed before SetUp sets gEvents, which works because the constructor only registers a
    // type and logs nothing.
    TestController controller_;
    std::shared_ptr<kit::HeadlessApplication> application_ = std::make_shared<kit::HeadlessApplication>();
    std::shared_ptr<kit::Application> previous_;
    std::shared_ptr<kit::MainQueue> previousQueue_;
    kit::NotificationCenter::Token terminated_ = 0;
};

TEST_F(ApplicationTest, ALaunchOpensItsFilesAndAddressesOrAnUntitledDocument) {
    // The file is listed first, yet the address is handled before the document is made. Activation
    // follows the read, and didFinishLaunching closes the sequence.
    application_->start({"/plans/a.doc", "marrowvale://x-callback-url/1/success"});
    EXPECT_EQ(events_, (std::vector<std::string>{"willFinishLaunching", "url marrowvale://x-callback-url/1/success",
                                                 "make test.doc", "read /plans/a.doc", "willBecomeActive",
                                                 "didFinishLaunching"}));
}

TEST_F(ApplicationTest, ALaunchWithNothingToOpenMakesAnUntitledDocument) {
    application_->start({});
    EXPECT_EQ(events_, (std::vector<std::string>{"willFinishLaunching", "make test.doc", "willBecomeActive",
                                                 "didFinishLaunching"}));
    EXPECT_EQ(controller_.documents().size(), 1u);
    EXPECT_EQ(controller_.documents()[0]->displayName(), "Untitled");
}

TEST_F(ApplicationTest, ASecondStartReopensOnlyWhenNoWindowIsVisible) {
    application_->start({});
    // Drops the first launch's events, so that what follows is compared with the second start
    // alone.
    events_.clear();
    application_->start({});
    EXPECT_TRUE(events_.empty());  // the window is brought forward
    // With its only window closed the application still runs, so the next start makes another
    // untitled document and becomes active again, without repeating the two launch notices.
    std::dynamic_pointer_cast<kit::HeadlessWindow>(application_->mainWindow())->close();
    application_->start({});
    EXPECT_EQ(events_, (std::vector<std::string>{"make test.doc", "willBecomeActive"}));
    EXPECT_EQ(controller_.documents().back()->displayName(), "Untitled 2");
    // An address alone opens no document.
    events_.clear();
    application_->start({"marrowvale://x"});
    EXPECT_EQ(events_, std::vector<std::string>{"url marrowvale://x"});
}

TEST_F(ApplicationTest, TheEndTellsTheDelegateThenEveryoneOnce) {
    application_->start({});
    events_.clear();
    application_->terminate();
    // The repeated call adds nothing: the log below holds one "willTerminate" and one "notice", in
    // that order.
    application_->terminate();
    EXPECT_EQ(events_, (std::vector<std::string>{"willTerminate", "notice"}));
}

TEST_F(ApplicationTest, MenuActionsGoToTheMainWindowThenTheDelegateThenThePlatform) {
    application_->start({});
    const auto window = std::dynamic_pointer_cast<kit::HeadlessWindow>(application_->mainWindow());
    // Claims only "windowAction:". For any other action it logs and returns false, which passes
    // the action on to the delegate; that is why each action in the log starts with a "window"
    // entry.
    window->setActionResponder([this](const std::string& action, const kit::ActionSender& sender) {
        events_.push_back("window " + action + " " + std::to_string(sender.tag));
        return action == "windowAction:";
    });
    events_.clear();
    EXPECT_TRUE(application_->sendAction("windowAction:", 7));
    EXPECT_TRUE(application_->sendAction("delegateAction:", 0));
    // Both the window and the delegate are asked and decline, and the platform has no such action,
    // so the result is false.
    EXPECT_FALSE(application_->sendAction("nobody:", 0));
    // Declined by the window and the delegate as well, but the platform performs it, which adds
    // "make test.doc" at the end of the log.
    EXPECT_TRUE(application_->sendAction("newDocument:", 0));
    EXPECT_EQ(events_, (std::vector<std::string>{"window windowAction: 7", "window delegateAction: 0",
                                                 "delegate delegateAction:", "window nobody: 0", "delegate nobody:",
                                                 "window newDocument: 0", "delegate newDocument:", "make test.doc"}));
}

TEST_F(ApplicationTest, BecomingActiveIsToldWhenTheFirstWindowGetsTheKeyboard) {
    application_->start({});
    auto first = std::dynamic_pointer_cast<kit::HeadlessWindow>(application_->mainWindow());
    auto second = std::dynamic_pointer_cast<kit::HeadlessWindow>(kit::Window::make());
    events_.clear();
    // The application is already active through the first window, so a second active window is no
    // new activation, though it does become the main window.
    second->setActive(true);  // the first still has it
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(application_->mainWindow(), second);
    // Both windows have to give up the keyboard before the application counts as inactive. Only
    // then is the next setActive(true) an activation that the delegate is told of.
    first->setActive(false);
    second->setActive(false);
    EXPECT_FALSE(application_->isActive());
    first->setActive(true);
    EXPECT_EQ(events_, std::vector<std::string>{"willBecomeActive"});
}

TEST(MenuTest, TheListenerSeesStateAndStructureChangesAtAnyDepth) {
    auto root = std::make_shared<kit::Menu>("Main");
    auto view = std::make_shared<kit::MenuItem>("View");
    auto sizes = std::make_shared<kit::Menu>("View");
    auto small = std::make_shared<kit::MenuItem>("Small", "useTextSizeSmall:", 12, "", true);
    sizes->addItem(small);
    view->setSubmenu(sizes);
    root->addItem(view);
    std::vector<std::string> seen;
    // The listener sits on the root only, so changes in the submenu have to travel up to it. An
    // item change is recorded by the item's title, a change of a menu's items as "items of" that
    // menu, and a change with neither as "submenu".
    root->setListener([&](const kit::MenuChange& change) {
        seen.push_back(change.item ? change.item->title() : change.menu ? "items of " + change.menu->title() : "submenu");
    });
    small->setState(true);
    small->setState(true);  // unchanged: not told
    small->setEnabled(false);
    sizes->addItem(std::make_shared<kit::MenuItem>("Large"));
    // The item was added after the listener was set, and its changes are told all the same.
    sizes->itemWithTitle("Large")->setState(true);
    // Setting the submenu that is already there is still told, unlike setting an unchanged state.
    view->setSubmenu(sizes);
    EXPECT_EQ(seen, (std::vector<std::string>{"Small", "Small", "items of View", "Large", "submenu"}));
    EXPECT_EQ(root->itemWithTitle("View")->submenu()->itemWithTitle("Small"), small);
    EXPECT_EQ(root->itemWithTitle("Small"), nullptr);  // only this menu's own items
    EXPECT_EQ(root->itemAtPath({"View", "Small"}), small);
    // "Small" has no submenu, so a path that goes past it finds nothing.
    EXPECT_EQ(root->itemAtPath({"View", "Small", "Deeper"}), nullptr);
    EXPECT_EQ(root->submenuAtPath({"View"}), sizes);
    // Without a listener the next change is recorded nowhere, so the count stays at five.
    root->setListener(nullptr);
    small->setState(false);
    EXPECT_EQ(seen.size(), 5u);
}

TEST(MenuTest, ARadioGroupHasOneMarkAndReplacingLikeItemsChangesNothing) {
    kit::Menu menu("Zoom");
    // The last argument of radio names the group: the two "zoom" items exclude each other, while
    // "Small" is alone in "size" and "Ruler" belongs to no group.
    std::vector<std::shared_ptr<kit::MenuItem>> items = {
        kit::MenuItem::radio("50%", "zoom:", 50, "zoom"), kit::MenuItem::radio("100%", "zoom:", 100, "zoom"),
        kit::MenuItem::radio("Small", "size:", 0, "size"), std::make_shared<kit::MenuItem>("Ruler", "ruler:", 0, "", true)};
    ASSERT_TRUE(menu.setItems(items));
    // One digit for each item in menu order: "1011" means that 50%, Small and Ruler are marked and
    // 100% is not.
    auto marks = [&] {
        std::string on;
        for (const auto& item : menu.items()) on += item->state() ? "1" : "0";
        return on;
    };
    items[0]->setState(true);
    items[2]->setState(true);  // another group
    items[3]->setState(true);  // a check item by itself
    EXPECT_EQ(marks(), "1011");
    // Marking 100% takes the mark from 50% in the same group and leaves the other two alone, so
    // "1011" becomes "0111".
    items[1]->setState(true);
    EXPECT_EQ(marks(), "0111");

    int told = 0;
    // Set only now, so the state changes above are not counted.
    menu.setListener([&](const kit::MenuChange&) { ++told; });
    // Like items (title, action, tag, accelerator, kind) keep the ones shown, with their state.
    EXPECT_FALSE(menu.setItems({kit::MenuItem::radio("50%", "zoom:", 50, "zoom"), kit::MenuItem::radio("100%", "zoom:", 100, "zoom"),
                                kit::MenuItem::radio("Small", "size:", 0, "size"),
                                std::make_shared<kit::MenuItem>("Ruler", "ruler:", 0, "", true)}));
    EXPECT_EQ(menu.items()[1], items[1]);
    EXPECT_EQ(told, 0);
    // Title, action and tag match the old 50% item, but the accelerator and the kind differ, so it
    // counts as new. Four items go and one comes, yet the listener is told once.
    EXPECT_TRUE(menu.setItems({std::make_shared<kit::MenuItem>("50%", "zoom:", 50, "<Primary>5")}));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(items[0]->menu(), nullptr);  // let go of
    // The local vector keeps the removed item alive; since it no longer belongs to a menu, its
    // change does not reach the listener.
    items[0]->setState(false);
    EXPECT_EQ(told, 1);
}

}  // namespace
