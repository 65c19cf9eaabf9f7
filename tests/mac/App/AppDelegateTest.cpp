// The application delegate on the headless kit: start-up and shutdown in
// order, the purge of old working folders, the welcome data and examples,
// the program's URLs, and the menus that follow the preferences.
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "App/WorkingFolderLock.h"
#include "AppFixture.h"
#include "App/PreferenceManager.h"
#include "Bridges/AutoBackupManagerBridge.h"
#include "Services/MacUpdateManager.h"
#include "Services/UpdateServicesHost.h"
#include "Util/JsonUtils.h"
#include "kit/Menu.h"
#include "kit/NotificationCenter.h"
#include "kit/ShellUpdater.h"

namespace app_test {
namespace {

// Adds nothing to AppFixture but the suite's name. MakeDelegate builds the delegate without
// starting the application, Launch also starts it and drains the main queue; a test picks the one
// that stops where its checks begin.
class AppDelegateTest : public AppFixture {};

TEST_F(AppDelegateTest, StartUpAndShutdownCallTheServicesInOrder) {
    Launch();
    EXPECT_EQ(calls_, (std::vector<std::string>{"createPreferenceManager", "configureUpdateFramework",
                                                "createDataServer", "preferencesDictionary",
                                                "applyPendingJsUpdatesAndValidate"}));
    EXPECT_NE(delegate_->backupManager(), nullptr);
    EXPECT_NE(delegate_->templateManager(), nullptr);
    ASSERT_EQ(controller().documents().size(), 1u);
    const std::shared_ptr<MacDocument> welcome = document(0);
    const std::string folder = openDocumentsFolder() + "/" + welcome->documentIdentifier();
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    calls_.clear();
    application_->terminate();
    EXPECT_EQ(calls_, (std::vector<std::string>{"stopPeriodicUpdateCheck", "stopDataServer",
                                                "installProgramUpdateAtQuit"}));
    // Each window tears itself down on the termination notice.
    EXPECT_TRUE(welcome->cleanupComplete());
    // The local pointer still holds the window here, so the folder's removal comes from the
    // teardown and not from the window's destruction.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(AppDelegateTest, TheProgramsServicesHandProgramUpdatesToTheUpdateServices) {
    // The host and the shell updater are shared by the whole process. configureUpdateFramework can
    // change both, so the earlier ones are kept and put back at the end for the tests that follow.
    const UpdateServicesHost previousHost = CurrentUpdateServicesHost();
    const std::shared_ptr<kit::ShellUpdater> previousUpdater = kit::ShellUpdater::shared();
    const std::shared_ptr<MacAppServices> services = MakeDefaultAppServices(resources_);
    services->configureUpdateFramework();
    const std::shared_ptr<MacUpdateManager> manager =
        CurrentUpdateServicesHost().updateManager ? CurrentUpdateServicesHost().updateManager() : nullptr;
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(kit::ShellUpdater::shared(), previousUpdater);
    EXPECT_FALSE(kit::ShellUpdater::shared()->automaticallyChecksForUpdates());

    // The test program is no installed copy: no feed is asked, and the
    // request is answered.
    std::vector<bool> answers;
    // Answers are collected in a list instead of a flag, so the comparison after draining the
    // queue also fails when the callback runs twice.
    manager->downloadShellUpdateIfAvailableFromUrl("https://updates.example/feed.json",
                                                   [&answers](bool ready) { answers.push_back(ready); });
    queue_->runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(manager->isOutsideApplications());
    services->installProgramUpdateAtQuit();  // nothing prepared, nothing changes
    SetUpdateServicesHost(previousHost);
    kit::ShellUpdater::install(previousUpdater);
}

TEST_F(AppDelegateTest, ProgramFoldersAreTheUsersAlone) {
    MakeDelegate();
    struct stat info {};
    ASSERT_EQ(::stat((temp_.file("data") + "/ostrel-sendral").c_str(), &info), 0);
    // st_mode also carries the file type, which the mask 0777 drops; 0700 gives the owner full
    // access and group and others none.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((temp_.file("cache") + "/ostrel-sendral").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(AppDelegateTest, LaunchWithoutDocumentsShowsTheWelcomeWindowAndShowsItAgainWhenNoneIsLeft) {
    Launch();
    ASSERT_EQ(controller().documents().size(), 1u);
    // Holding the first window keeps its object alive after closing, so the later comparison
    // cannot meet a new window at a reused address.
    std::shared_ptr<MacDocument> welcome = document(0);
    EXPECT_FALSE(welcome->isFileSelected());
    EXPECT_EQ(windowOf(*welcome)->title(), "Welcome to Ostrel Sendral");
    EXPECT_FALSE(windowOf(*welcome)->titleControlsVisible());

    // Closed before the first check 0.1 s after launching: the check makes one again.
    windowOf(*welcome)->requestClose();
    EXPECT_TRUE(controller().documents().empty());
    // 99 ms and then 1 ms make up the 100 ms of the check: one that runs too early fails after the
    // first step, one that runs too late after the second.
    queue_->advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(controller().documents().empty());
    queue_->advance(std::chrono::milliseconds(1));
    ASSERT_EQ(controller().documents().size(), 1u);
    EXPECT_NE(document(0), welcome);

    // A second start with a window open brings it forward and makes none.
    const int presents = windowOf(*document(0))->presentCount();
    application_->start({});
    EXPECT_EQ(controller().documents().size(), 1u);
    EXPECT_EQ(windowOf(*document(0))->presentCount(), presents + 1);

    // With none left, a second start shows a welcome window.
    windowOf(*document(0))->requestClose();
    application_->start({});
    EXPECT_EQ(controller().documents().size(), 1u);
}

TEST_F(AppDelegateTest, ThePurgeRemovesLeftoverWorkingFoldersButNotThoseInUse) {
    // All three folders are put in place before the delegate exists, because the purge already
    // runs while it is built. Two lie under the data folder and the third under the cache folder,
    // so both places are covered.
    const std::string leftover = openDocumentsFolder() + "/0A0A0A0A-0000-0000-0000-000000000000";
    const std::string held = openDocumentsFolder() + "/0B0B0B0B-0000-0000-0000-000000000000";
    const std::string old = temp_.file("cache") + "/ostrel-sendral/OpenDocuments/1C1C1C1C";
    for (const std::string& folder : {leftover, held, old}) {
        std::filesystem::create_directories(folder);
        WriteWholeFile(folder + "/archive", "bytes");
    }
    // Another running instance holds its folder's lock.
    std::unique_ptr<WorkingFolderLock> lock = WorkingFolderLock::acquire(held);
    ASSERT_NE(lock, nullptr);

    MakeDelegate();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(FileExists(held + "/archive"));
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(Logged("in use by another running instance"));

    // Released, it goes at the next purge; an open document's folder stays.
    lock.reset();
    application_->start({});
    queue_->runUntilIdle();
    const std::string open = openDocumentsFolder() + "/" + document(0)->documentIdentifier();
    // Called directly, the purge now meets both cases at once: the held folder has lost its lock
    // and goes, the open document's folder is recognised and stays.
    delegate_->clearUnusedCacheFolders();
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::is_directory(open));
    EXPECT_TRUE(Logged("Document currently open, so preserving cache folder"));
}

TEST_F(AppDelegateTest, WelcomeDataListsRecentFilesTemplatesAndExamplesAsValidJson) {
    Launch();
    const std::string home = temp_.file("home");
    // Just the folder is made, not the two files in it, so an entry in the recent list does not
    // depend on its file existing.
    std::filesystem::create_directories(home + "/plans");
    controller().noteNewRecentDocumentURL(home + "/plans/Summer trip.ostrel");
    controller().noteNewRecentDocumentURL(home + "/plans/notes.txt");  // not a veradure: left out

    const std::optional<Json::Value> welcome = JsonParse(delegate_->allWelcomeData());
    ASSERT_TRUE(welcome.has_value());
    const Json::Value& recent = JsonGetArray(*welcome, "recentFiles");
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(JsonGetString(recent[0], "fullPath"), home + "/plans/Summer trip.ostrel");
    // The display path is the file's folder with the home part shortened to a tilde, and the name
    // loses its extension: plans/Summer trip.ostrel in the home folder gives ~/plans and Summer
    // trip.
    EXPECT_EQ(JsonGetString(recent[0], "displayPath"), "~/plans");
    EXPECT_EQ(JsonGetString(recent[0], "name"), "Summer trip");
    EXPECT_TRUE(JsonFind(*welcome, "customTemplates") != nullptr);
    // The services start with editor version 3.4.0, which is past 3.3.9, so the category example
    // is counted with the other two.
    EXPECT_EQ(JsonGetArray(*welcome, "exampleFiles").size(), 3u);
}

TEST_F(AppDelegateTest, ExamplesFollowTheEditorsVersion) {
    Launch();
    struct Case {
        const char* version;
        std::vector<std::string> examples;
    };
    // The services compare the version with 3.2.0 and 3.3.9. 3.1.9 is below both and gets the
    // older archive; 3.3.0 passes the first bound, so the newer archive is used but its category
    // example is left out; 3.3.9 sits exactly on the second bound and gets all three.
    const Case cases[] = {
        {"3.1.9", {"Example_Old.ostrel"}},
        {"3.3.0", {"Example_One.ostrel", "Starter_Two.ostrel"}},
        {"3.3.9", {"Example_One.ostrel", "Starter_Two.ostrel", "Category_Three.ostrel"}},
    };
    for (const Case& c : cases) {
        // The version changes after launch, so this works because exampleFiles asks the services
        // afresh at each call.
        services_->editorVersion = c.version;
        const std::optional<Json::Value> listed = JsonParse(delegate_->exampleFiles());
        ASSERT_TRUE(listed.has_value()) << c.version;
        std::vector<std::string> names;
        for (const Json::Value& entry : *listed) names.push_back(JsonGetString(entry, "fileIdentifier"));
        EXPECT_EQ(names, c.examples) << c.version;
    }
}

TEST_F(AppDelegateTest, MissingPiecesOfTheWelcomeDataAreEmptyLists) {
    std::filesystem::remove(resources_ + "/samples.idxar");
    std::filesystem::remove_all(temp_.file("data") + "/ostrel-sendral/Templates");
    Launch();
    const std::optional<Json::Value> welcome = JsonParse(delegate_->allWelcomeData());
    ASSERT_TRUE(welcome.has_value()) << delegate_->allWelcomeData();
    EXPECT_TRUE(JsonGetArray(*welcome, "exampleFiles").empty());
    EXPECT_TRUE(JsonGetArray(*welcome, "recentFiles").empty());
}

TEST_F(AppDelegateTest, OnlyListedExamplesAreExtractedAndNothingElseIsWritten) {
    Launch();
    const std::optional<std::string> extracted = delegate_->extractExampleFileWithName("Example_One.ostrel");
    ASSERT_TRUE(extracted.has_value());
    EXPECT_EQ(*extracted, temp_.file("cache") + "/ostrel-sendral/Examples/Example_One.ostrel");
    // The same JSON gives the same bytes from the tests' writer, so the extracted file is compared
    // whole.
    EXPECT_EQ(ReadWholeFile(*extracted), VeradureDocument("{\"fileVersion\":11,\"n\":1}"));

    // A name the archive does not list, or one that is not a plain name,
    // leaves whatever is at its target untouched.
    const std::string examples = temp_.file("cache") + "/ostrel-sendral/Examples";
    WriteWholeFile(examples + "/Not_Listed.ostrel", "keep");
    WriteWholeFile(temp_.file("cache") + "/ostrel-sendral/victim", "keep");
    // Joined to the Examples folder, ../victim would reach the file one level up and .. the folder
    // above itself; the empty name and a/b are no plain file names either.
    for (const char* name : {"Not_Listed.ostrel", "../victim", "..", "", "a/b"}) {
        EXPECT_FALSE(delegate_->extractExampleFileWithName(name).has_value()) << name;
    }
    EXPECT_EQ(ReadWholeFile(examples + "/Not_Listed.ostrel"), "keep");
    EXPECT_EQ(ReadWholeFile(temp_.file("cache") + "/ostrel-sendral/victim"), "keep");

    // An editor below 3.2.0 takes its examples from the older archive.
    services_->editorVersion = "3.1.0";
    // The copy extracted at the start does not count: what decides is the list in the archive
    // chosen for the version. samples_v31.idxar holds just Example_Old.ostrel.
    EXPECT_FALSE(delegate_->extractExampleFileWithName("Example_One.ostrel").has_value());
    EXPECT_TRUE(delegate_->extractExampleFileWithName("Example_Old.ostrel").has_value());
}

TEST_F(AppDelegateTest, CallbackAnswersGoToTheServiceAndAreNeverLoggedWhole) {
    Launch();
    const std::string answer = "marrowvale://x-callback-url/5F0C/success?access-token=SECRET";
    application_->start({answer, "other://x-callback-url/5F0C/success?access-token=SECRET"});
    EXPECT_EQ(calls_.back(), "receiveCallbackResponse " + answer);
    EXPECT_EQ(std::count_if(calls_.begin(), calls_.end(),
                            [](const std::string& c) { return c.rfind("receiveCallbackResponse", 0) == 0; }),
              1);
    EXPECT_TRUE(Logged("another scheme was handed to the program"));
    // Both addresses carry the token, so neither the accepted nor the refused one may appear whole
    // in a log line.
    EXPECT_FALSE(Logged("SECRET"));
    EXPECT_EQ(controller().documents().size(), 1u);  // addresses open no window
}

TEST_F(AppDelegateTest, TextSizeMenuFollowsTheGlobalFontSize) {
    Launch();
    // The submenu is looked up once, so the updates below must change its items in place to be
    // seen.
    const std::shared_ptr<kit::Menu> sizes =
        application_->mainMenu()->itemWithTitle("View")->submenu()->itemWithTitle("Text Size")->submenu();
    // Collects the title of every item that is ticked, so an old tick left beside the new one
    // shows up.
    auto checked = [&] {
        std::vector<std::string> on;
        for (const auto& item : sizes->items()) {
            if (item->state()) on.push_back(item->title());
        }
        return on;
    };
    // 14 lies between Medium at 13 and Large at 15 and belongs to no item, so nothing is ticked.
    const std::pair<std::int64_t, std::vector<std::string>> cases[] = {
        {12, {"Small"}}, {13, {"Medium"}}, {14, {}}, {17, {"Huge"}}, {19, {"Jumbo"}}};
    for (const auto& [size, expected] : cases) {
        kit::UserDefaults::standard()->setInteger(size, "globalFontSize");
        delegate_->updateTextSizeMenu();
        EXPECT_EQ(checked(), expected) << size;
    }
    // A preference change brings the menu and the backup switch up to date, on the main queue.
    kit::UserDefaults::standard()->setInteger(15, "globalFontSize");
    calls_.clear();
    // The post comes from another thread, which has ended before the next line; the empty record
    // then shows that the observer did no work there and left it to the queue.
    std::thread([] { kit::NotificationCenter::defaultCenter().post(std::string(kPreferenceUpdateRequiredNotification)); }).join();
    EXPECT_TRUE(calls_.empty());
    queue_->runUntilIdle();
    EXPECT_EQ(checked(), std::vector<std::string>{"Large"});
    EXPECT_EQ(calls_, std::vector<std::string>{"preferencesDictionary"});
}

TEST_F(AppDelegateTest, ArchivesComeFromADownloadedEditorOrTheResources) {
    Launch();
    // Starts as true so that the false below must have been written by the call.
    bool readOnly = true;
    EXPECT_EQ(delegate_->getEditingBundleUrl(&readOnly), resources_ + "/desktop.idxar");
    EXPECT_FALSE(readOnly);
    EXPECT_EQ(delegate_->getReadonlyBundleUrl(), resources_ + "/desktop-readonly.idxar");
    services_->downloadedEditor = "/cache/editor.idxar";
    services_->downloadedReader = "/cache/reader.idxar";
    EXPECT_EQ(delegate_->getEditingBundleUrl(nullptr), "/cache/editor.idxar");
    EXPECT_EQ(delegate_->getReadonlyBundleUrl(), "/cache/reader.idxar");
}

TEST_F(AppDelegateTest, TheDeviceModelComesFromTheFirmwareTablesOrSaysItIsUnknown) {
    const std::string dmi = temp_.file("dmi");
    std::filesystem::create_directories(dmi);
    EXPECT_EQ(MacAppDelegate::getDeviceModel(temp_.file("no-dmi")), "Unknown Linux PC");
    // A name of blanks is treated like a missing one; a real name loses its trailing newline.
    WriteWholeFile(dmi + "/product_name", " \n");
    EXPECT_EQ(MacAppDelegate::getDeviceModel(dmi), "Unknown Linux PC");
    WriteWholeFile(dmi + "/product_name", "ThinkPad X1 Carbon\n");
    EXPECT_EQ(MacAppDelegate::getDeviceModel(dmi), "ThinkPad X1 Carbon");
    // Without an argument the result depends on the machine, so the test asks just for some text.
    EXPECT_FALSE(MacAppDelegate::getDeviceModel().empty());
}

TEST_F(AppDelegateTest, MenuActionsOfTheDelegate) {
    Launch();
    calls_.clear();
    EXPECT_TRUE(application_->sendAction("checkForUpdateMenuAction:", 0));
    EXPECT_EQ(calls_, std::vector<std::string>{"initiateCheckForLicensedUpdate"});

    // Without a help site nothing opens; with one, the site and the query.
    EXPECT_TRUE(application_->sendAction("openHelpWebsite:", 0));
    EXPECT_TRUE(workspace_->requests().empty());
    // The variable is set long after launch, so the delegate must read it when the action runs.
    env_.Set("OSTREL_HELP_WEBSITE_URL", "https://help.example.test/");
    application_->sendAction("openHelpWebsite:", 0);
    ASSERT_EQ(workspace_->requests().size(), 1u);
    EXPECT_EQ(workspace_->requests()[0].target,
              "https://help.example.test/?utm_source=$desktop_app&utm_medium=in_app_link&utm_campaign=app_help_menu");

    // The bypasses hand the plain action to the main window.
    std::vector<std::string> seen;
    // The responder declines the bypass actions, so they travel on to the delegate; it takes the
    // rest, which lets it record what the delegate sends back.
    windowOf(*document(0))->setActionResponder([&](const std::string& action, const kit::ActionSender&) {
        if (action.find("Bypass:") != std::string::npos) return false;
        seen.push_back(action);
        return true;
    });
    for (const char* bypass : {"undoBypass:", "redoBypass:", "selectAllBypass:"}) application_->sendAction(bypass, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"undo:", "redo:", "selectAll:"}));
}

}  // namespace
}  // namespace app_test
