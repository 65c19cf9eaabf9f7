// The document controller's platform behaviour: types by extension, open
// documents by canonical path, failures shown to the user, recent files.
#include <gtest/gtest.h>

#include <filesystem>

#include "Util/PathUtils.h"
#include "kit/Application.h"
#include "kit/DocumentController.h"
#include "kit/headless/HeadlessApplication.h"
#include "kit/headless/HeadlessDialogs.h"
#include "kit/headless/HeadlessRecentDocuments.h"
#include "kit/headless/HeadlessWindow.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "support/TestSupport.h"

namespace {

// A document controller with stub documents is run against a headless application, dialogs and
// recent list, which the fixture installs and later puts back. The stubs only succeed or fail at
// reading, while most paths name real files in a temporary folder, so canonical paths and dates
// can be compared with the disk. The tests follow an opened file into the callback, the open
// documents and the recent list, or a failure into an alert. The menu test closes the circle by
// sending a menu item's action through the application back to the controller.
class FailingDocument : public kit::Document {
public:
    bool readFromURL(const std::string&, const std::string&, kit::DocumentError* error) override {
        // The caller may pass no error to fill in. The last two values come back in the alert as
        // its message and its informative text.
        if (error) *error = {"Test", 1, "Damaged", "The file is damaged."};
        return false;
    }
    void makeWindowControllers() override {}
    void showWindows() override {}
    std::shared_ptr<kit::Window> windowForSheet() const override { return nullptr; }
};

// Keeps the windowless overrides of its base and turns only the read into a success.
class PlainDocument : public FailingDocument {
public:
    bool readFromURL(const std::string&, const std::string&, kit::DocumentError*) override { return true; }
};

class Controller : public kit::DocumentController {
public:
    Controller() {
        registerDocumentType({"doc.main", {"plan", "PLN"}, "application/x-plan", true});
        registerDocumentType({"doc.old", {"old"}, "application/x-old", false});
    }
    // Looked at when a document is made, so it has to be set before the open call it is meant to
    // affect.
    bool failReads = false;

protected:
    std::shared_ptr<kit::Document> makeDocumentOfType(const std::string&) override {
        if (failReads) return std::make_shared<FailingDocument>();
        return std::make_shared<PlainDocument>();
    }
};

class DocumentControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // controller_ is a member and so already exists when these are installed. Each install
        // returns what it replaced, for TearDown to restore.
        previousApplication_ = kit::Application::install(application_);
        previousDialogs_ = kit::Dialogs::install(dialogs_);
        previousRecent_ = kit::RecentDocuments::install(recent_);
    }
    void TearDown() override {
        kit::Application::install(previousApplication_);
        kit::Dialogs::install(previousDialogs_);
        kit::RecentDocuments::install(previousRecent_);
    }
    // Writes the file and returns its path. Asking for the same name again just writes it again,
    // which the tests that open "Bad.plan" repeatedly rely on.
    std::string file(const std::string& name) {
        ostrel::test::WriteWholeFile(dir_.file(name), "x");
        return dir_.file(name);
    }

    ostrel::test::TempDir dir_;
    Controller controller_;
    std::shared_ptr<kit::HeadlessDialogs> dialogs_ = std::make_shared<kit::HeadlessDialogs>();
    std::shared_ptr<kit::HeadlessRecentDocuments> recent_ = std::make_shared<kit::HeadlessRecentDocuments>();
    std::shared_ptr<kit::HeadlessApplication> application_ = std::make_shared<kit::HeadlessApplication>();
    std::shared_ptr<kit::Application> previousApplication_;
    std::shared_ptr<kit::Dialogs> previousDialogs_;
    std::shared_ptr<kit::RecentDocuments> previousRecent_;
};

TEST_F(DocumentControllerTest, TypesComeFromTheExtensionWithoutRegardToCase) {
    // Only the last suffix of the last path component counts: "b.plan.txt" is a txt file, and in
    // "/a.plan/b" the dot belongs to the folder. ".plan" is a name without an extension, and "b."
    // has an empty one. Case is ignored on both sides, so "b.pln" matches the registered "PLN".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/a/b.plan", "doc.main"}, {"/a/b.PLAN", "doc.main"}, {"/a/b.pln", "doc.main"}, {"b.old", "doc.old"},
        {"/a/b.plan.txt", std::nullopt}, {"/a/plan", std::nullopt}, {"/a/.plan", std::nullopt},
        {"/a.plan/b", std::nullopt}, {"/a/b.", std::nullopt},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(controller_.typeForContentsOfURL(path), type) << path;
    EXPECT_EQ(controller_.defaultType(), "doc.main");
    // Nothing installed it: constructing the controller was enough to make it the shared one.
    EXPECT_EQ(kit::DocumentController::sharedDocumentController(), &controller_);
}

TEST_F(DocumentControllerTest, OpeningSetsTheFileTypeAndDateAndNotesTheFileAsRecent) {
    const std::string path = file("Trip.plan");
    std::shared_ptr<kit::Document> opened;
    controller_.openDocumentWithContentsOfURL(path, false, [&](auto document, bool alreadyOpen, auto error) {
        EXPECT_FALSE(alreadyOpen);
        EXPECT_FALSE(error.has_value());
        opened = document;
    });
    // The callback has run by the time the open call returns, so its result can be checked at
    // once.
    ASSERT_NE(opened, nullptr);
    // The document keeps the canonical path, which can differ from the one passed in when the
    // temporary folder is reached through a link.
    EXPECT_EQ(opened->fileURL(), kit::CanonicalPath(path));
    EXPECT_EQ(opened->fileType(), "doc.main");
    EXPECT_EQ(opened->fileModificationDate(), kit::FileModificationDate(path));
    EXPECT_EQ(opened->displayName(), "Trip");
    EXPECT_EQ(controller_.recentDocumentURLs(), std::vector<std::string>{kit::CanonicalPath(path)});

    // The recent list shows only files of the registered types, newest first.
    recent_->add("/elsewhere/notes.txt", "text/plain");
    // This file is never written; noting a path as recent does not need it to exist.
    controller_.noteNewRecentDocumentURL(dir_.file("Other.old"));
    EXPECT_EQ(controller_.recentDocumentURLs(), (std::vector<std::string>{dir_.file("Other.old"), kit::CanonicalPath(path)}));
    controller_.clearRecentDocuments();
    EXPECT_TRUE(controller_.recentDocumentURLs().empty());
}

TEST_F(DocumentControllerTest, AFileThatCannotBeReadIsShownAsAnErrorAndNotKept) {
    controller_.failReads = true;
    std::optional<kit::DocumentError> reported;
    controller_.openDocumentWithContentsOfURL(file("Bad.plan"), true,
                                              [&](auto document, bool, auto error) {
                                                  // The failure goes two ways: the callback gets the
                                                  // error without a document, and the user gets the
                                                  // alert checked below.
                                                  EXPECT_EQ(document, nullptr);
                                                  reported = error;
                                              });
    ASSERT_TRUE(reported.has_value());
    EXPECT_EQ(reported->description, "Damaged");
    EXPECT_TRUE(controller_.documents().empty());
    EXPECT_TRUE(controller_.recentDocumentURLs().empty());
    const auto pending = dialogs_->pending();
    ASSERT_EQ(pending.size(), 1u);
    const auto& alert = std::get<kit::AlertRequest>(pending[0].request);
    EXPECT_EQ(alert.messageText, "Damaged");
    EXPECT_EQ(alert.informativeText, "The file is damaged.");
    EXPECT_EQ(pending[0].parent.lock(), nullptr);  // no window to show it on
    EXPECT_TRUE(dialogs_->answerAlert(kit::Dialogs::kFirstButton));
    EXPECT_TRUE(dialogs_->pending().empty());
}

TEST_F(DocumentControllerTest, AnErrorOfOpeningShowsAboveTheWindowTheUserLooksAt) {
    controller_.failReads = true;
    const std::shared_ptr<kit::Window> older = kit::Window::make();
    const std::shared_ptr<kit::Window> main = kit::Window::make();
    // main is presented last, so it is the window in front when the first error comes up.
    older->present();
    main->present();
    auto parentOfError = [&] {
        // The callback may be left out; the error is still shown to the user.
        controller_.openDocumentWithContentsOfURL(file("Bad.plan"), true, nullptr);
        // A copy, because answering the alert takes it off the dialogs' list while its parent is
        // still read afterwards.
        const auto pending = dialogs_->pending();
        EXPECT_EQ(pending.size(), 1u);
        dialogs_->answerAlert(kit::Dialogs::kFirstButton);
        return pending.empty() ? nullptr : pending[0].parent.lock();
    };
    EXPECT_EQ(parentOfError(), main);
    // The main window gone, the newest one still shown.
    main->close();
    EXPECT_EQ(parentOfError(), older);
}

TEST_F(DocumentControllerTest, TheRecentMenuListsTheNewestDocumentsAboveClearMenu) {
    auto recentMenu = std::make_shared<kit::Menu>("Open Recent");
    recentMenu->addItem(std::make_shared<kit::MenuItem>("Clear Menu", "clearRecentDocuments:"));
    auto holder = std::make_shared<kit::MenuItem>("Open Recent");
    holder->setSubmenu(recentMenu);
    auto main = std::make_shared<kit::Menu>("Main");
    main->addItem(holder);
    // The controller is never handed recentMenu, so it has to find it through the application's
    // main menu.
    application_->setMainMenu(main);
    auto titles = [&] {
        std::vector<std::string> shown;
        for (const auto& item : recentMenu->items()) shown.push_back(item->isSeparator() ? "-" : item->title());
        return shown;
    };
    // Looked up by position at each call, since the items above it come and go.
    auto clearItem = [&] { return recentMenu->items().back(); };
    controller_.updateRecentDocumentsMenu();
    // With no recent documents there is no separator either, only the disabled "Clear Menu".
    EXPECT_EQ(titles(), std::vector<std::string>{"Clear Menu"});
    EXPECT_FALSE(clearItem()->isEnabled());

    std::filesystem::create_directories(dir_.file("sub"));
    ostrel::test::WriteWholeFile(dir_.file("sub/3.plan"), "x");
    // Eleven files, 0 to 10, and sub/3.plan make twelve documents. Ten are shown, newest first, so
    // 1.plan and 0.plan drop out.
    for (int i = 0; i <= 10; ++i) controller_.noteNewRecentDocumentURL(file(std::to_string(i) + ".plan"));
    controller_.noteNewRecentDocumentURL(dir_.file("sub/3.plan"));
    controller_.noteNewRecentDocumentURL("/elsewhere/notes.txt");  // not a document: left out
    // The ten newest; alike names tell their folders.
    const std::string folder = GetFileName(dir_.path());
    // No update is asked for after noting the files: the controller refreshes the menu itself.
    // Only the two files named 3.plan get a folder after their name.
    EXPECT_EQ(titles(), (std::vector<std::string>{"3.plan \u2014 sub", "10.plan", "9.plan", "8.plan", "7.plan", "6.plan",
                                                  "5.plan", "4.plan", "3.plan \u2014 " + folder, "2.plan", "-",
                                                  "Clear Menu"}));
    EXPECT_TRUE(clearItem()->isEnabled());

    // Choosing an item opens its document, which becomes the newest.
    EXPECT_TRUE(application_->sendAction("openRecentDocument:", recentMenu->items()[3]->sender()));
    ASSERT_EQ(controller_.documents().size(), 1u);
    EXPECT_EQ(controller_.documents()[0]->fileURL(), kit::CanonicalPath(dir_.file("8.plan")));
    EXPECT_EQ(titles()[0], "8.plan");

    EXPECT_TRUE(application_->sendAction("clearRecentDocuments:", clearItem()->sender()));
    EXPECT_TRUE(controller_.recentDocumentURLs().empty());
    EXPECT_EQ(titles(), std::vector<std::string>{"Clear Menu"});
    EXPECT_FALSE(clearItem()->isEnabled());
    application_->setMainMenu(nullptr);
}

TEST_F(DocumentControllerTest, CanonicalPathsResolveLinksAndDots) {
    const std::string path = file("a.plan");
    std::filesystem::create_directories(dir_.file("sub"));
    std::filesystem::create_symlink(path, dir_.file("sub/link.plan"));
    // A link and its target give one path, so a document is recognised whichever way it was
    // reached.
    EXPECT_EQ(kit::CanonicalPath(dir_.file("sub/link.plan")), kit::CanonicalPath(path));
    EXPECT_EQ(kit::CanonicalPath(dir_.file("sub/../a.plan")), kit::CanonicalPath(path));
    // The file does not exist, yet its folder is still resolved and the missing name is kept at
    // the end.
    EXPECT_EQ(kit::CanonicalPath(dir_.file("sub/../missing.plan")), kit::CanonicalPath(dir_.path()) + "/missing.plan");
}

}  // namespace
