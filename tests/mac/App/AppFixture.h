/*
 * Runs the real application delegate and its document windows against headless parts of the kit.
 * SetUp points the environment at a temporary folder and installs the headless objects
 * process-wide, keeping the earlier ones for TearDown to put back. MakeDelegate hands a new
 * delegate a RecordingServices, whose calls land in the fixture's calls_; Launch then starts the
 * application and drains the main queue. Tests steer the services through services_ and read
 * results from calls_, the captured log and the headless objects. Preferences have to be in
 * preferences_ before MakeDelegate copies them. TestSurroundings takes the delegate's place for a
 * window that a test builds itself.
 */
#pragma once
// The program on the headless kit: temporary home and XDG folders, a pumped
// main queue, recording dialogs, workspace and recent list, resources built
// with the tests' own archive writer, and services that record the order in
// which start-up and shutdown call them.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "App/DocumentSurroundings.h"
#include "App/MacAppDelegate.h"
#include "App/MacAppServices.h"
#include "App/MacDocument.h"
#include "App/MacDocumentController.h"
#include "Util/PathUtils.h"
#include "cpp/Archive/ArchiveFixture.h"
#include "kit/Application.h"
#include "kit/headless/HeadlessApplication.h"
#include "kit/headless/HeadlessDialogs.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/headless/HeadlessRecentDocuments.h"
#include "kit/headless/HeadlessWebView.h"
#include "kit/headless/HeadlessWindow.h"
#include "kit/headless/HeadlessWorkspace.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/WebView.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "support/TestSupport.h"

namespace app_test {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::WriteWholeFile;

// Records every call, in order, as its name.
class RecordingServices : public MacAppServices {
public:
    // Keeps a reference to the caller's list instead of a list of its own, so a test can clear it
    // between start-up and shutdown.
    explicit RecordingServices(std::vector<std::string>& calls) : calls_(calls) {}

    void createPreferenceManager() override { calls_.push_back("createPreferenceManager"); }
    void configureUpdateFramework() override { calls_.push_back("configureUpdateFramework"); }
    void createDataServer() override { calls_.push_back("createDataServer"); }
    Json::Value preferencesDictionary() override {
        calls_.push_back("preferencesDictionary");
        return preferences;
    }
    void applyPendingJsUpdatesAndValidate() override { calls_.push_back("applyPendingJsUpdatesAndValidate"); }
    void stopPeriodicUpdateCheck() override { calls_.push_back("stopPeriodicUpdateCheck"); }
    void stopDataServer() override { calls_.push_back("stopDataServer"); }
    void installProgramUpdateAtQuit() override { calls_.push_back("installProgramUpdateAtQuit"); }
    void receiveCallbackResponse(const std::string& url) override { calls_.push_back("receiveCallbackResponse " + url); }
    void initiateCheckForLicensedUpdate() override { calls_.push_back("initiateCheckForLicensedUpdate"); }
    std::string dataServerUrl() override { return "http://127.0.0.1:4242/"; }
    // Null for the whole test, so code run against these services has to manage without a
    // preference manager.
    std::shared_ptr<PreferenceManager> preferenceManager() override { return nullptr; }
    // Keeps the identifier and drops both objects, so no listener is called from here.
    // Registrations go to listeners and not to calls_, which leaves the compared call order alone.
    void registerListener(const std::string& id, std::shared_ptr<DataServerDelegate>,
                          std::shared_ptr<DataServerRestartListener>) override {
        listeners.push_back(id);
    }
    // Removes every entry with the identifier, so one registered twice goes at once; an unknown
    // one changes nothing.
    void unregisterListener(const std::string& id) override { listeners.erase(std::remove(listeners.begin(), listeners.end(), id), listeners.end()); }
    // One string steers two answers: setting downloadedEditor both makes an editor exist and names
    // its path. downloadedReader has no such test of its own.
    bool hasDownloadedEditor() override { return !downloadedEditor.empty(); }
    std::string licensedEditorPath() override { return downloadedEditor; }
    std::string licensedReaderPath() override { return downloadedReader; }
    // The versions are compared when asked, so a test can change editorVersion at any time. 3.3.0
    // passes here and fails the category test below, 3.1.0 fails both.
    bool editorVersionSupportsNewSampleFormat() override { return CompareVersions(editorVersion, "3.2.0") >= 0; }
    bool editorVersionSupportsCategorySampleFormat() override { return CompareVersions(editorVersion, "3.3.9") >= 0; }
    bool editorVersionSupportsNewSyncFormat() override { return CompareVersions(editorVersion, "3.2.0") >= 0; }
    std::int64_t licensedEditorFileVersion() override { return editorFileVersion; }
    std::int64_t licensedReaderFileVersion() override { return readerFileVersion; }
    std::string updateDetails() override { return updateDetailsText; }
    bool shouldShowReleaseNotes() override { return releaseNotesDue; }
    std::string releaseNotesBase64() override { return "bm90ZXM="; }
    void markReleaseNotesRead() override { calls_.push_back("markReleaseNotesRead"); }
    void hideCheckForLicensedUpdateModal() override { calls_.push_back("hideCheckForLicensedUpdateModal"); }
    void installUpdate() override { calls_.push_back("installUpdate"); }
    void retrieveWebsiteUpdates() override { calls_.push_back("retrieveWebsiteUpdates"); }
    void sendFileCreatedAnalytics(const std::optional<std::string>& id) override {
        calls_.push_back("sendFileCreatedAnalytics " + id.value_or("(none)"));
    }

    Json::Value preferences = Json::Value(Json::objectValue);
    std::vector<std::string> listeners;
    std::string downloadedEditor;
    std::string downloadedReader;
    // Past both bounds above, so tests get the newer example archive with all its entries unless
    // they lower it.
    std::string editorVersion = "3.4.0";
    std::int64_t editorFileVersion = 11;
    std::int64_t readerFileVersion = 12;
    std::string updateDetailsText = "{\"update\":false}";
    bool releaseNotesDue = false;

private:
    // Must outlive this object; in AppFixture calls_ is declared before delegate_ and so is
    // destroyed after it.
    std::vector<std::string>& calls_;
};

// What a window is handed when the test, not the delegate, makes it: the
// services given, no backup or template bridges, no examples, and a record
// of what the window tells the program.
class TestSurroundings : public DocumentSurroundings {
public:
    explicit TestSurroundings(MacAppServices& services) : services_(services) {}

    MacAppServices& services() override { return services_; }
    AutoBackupManagerBridge* backupManager() override { return nullptr; }
    TemplateManagerBridge* templateManager() override { return nullptr; }
    // Returns what the test has put into windows; a window made with these surroundings is not
    // added by itself.
    std::vector<std::shared_ptr<MacDocument>> openDocuments() override { return windows; }
    void documentDidClose(bool wasWelcomeScreen) override {
        calls.push_back(wasWelcomeScreen ? "documentDidClose welcome" : "documentDidClose");
    }
    std::string editingBundleUrl() override { return editingBundle; }
    std::string readonlyBundleUrl() override { return readonlyBundle; }
    std::string fontsFolder() override { return fonts; }
    std::string allWelcomeData() override { return welcomeData; }
    std::optional<std::string> extractExampleFileWithName(const std::string&) override { return std::nullopt; }
    void updateApplicationMenus() override { calls.push_back("updateApplicationMenus"); }

    std::vector<std::shared_ptr<MacDocument>> windows;
    std::vector<std::string> calls;
    std::string welcomeData = "{\"recent\":[]}";
    std::string editingBundle;
    std::string readonlyBundle;
    std::string fonts;

private:
    MacAppServices& services_;
};

inline void WriteArchive(const std::string& path, const std::vector<fixture::Block>& blocks) {
    ostrel::test::WriteWholeFile(path, fixture::Build(blocks).bytes);
}

// The identifier serves as the display name too. Tests that need the two to differ, as attachments
// do, write the fixture::File out.
inline fixture::File Member(const std::string& id, const std::string& bytes) { return {id, id, bytes}; }

// A veradure document as the tests' writer lays it out.
inline std::string VeradureDocument(const std::string& json) {
    return fixture::Build({{"attachments", {}}, {"veradure", {Member("veradure3.json", json)}}}).bytes;
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The variables are set before any delegate exists, because the program's folders, such as
        // the data folder's ostrel-sendral, are found through them.
        env_.Set("HOME", temp_.file("home"));
        env_.Set("XDG_DATA_HOME", temp_.file("data"));
        env_.Set("XDG_CACHE_HOME", temp_.file("cache"));
        env_.Set("XDG_CONFIG_HOME", temp_.file("config"));
        // Just the home folder is made; the data, cache and config folders are left for the
        // program to create.
        std::filesystem::create_directories(temp_.file("home"));
        previousQueue_ = kit::MainQueue::install(queue_);
        previousApplication_ = kit::Application::install(application_);
        previousDialogs_ = kit::Dialogs::install(dialogs_);
        previousWorkspace_ = kit::Workspace::install(workspace_);
        previousRecent_ = kit::RecentDocuments::install(recent_);
        // Each view is also kept in webViews_, in the order of creation. The factory captures
        // this, so it must be removed before the fixture is destroyed.
        previousWebViews_ = kit::WebView::installFactory([this] {
            auto view = std::make_shared<kit::HeadlessWebView>();
            webViews_.push_back(view);
            return view;
        });
        // Lines can arrive from other threads than the test's, hence the lock, which Logged takes
        // too.
        previousSink_ = kit::SetLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.push_back(line);
        });
        MakeResources();
    }

    void TearDown() override {
        // The application gives up the delegate first, so that it does not call one that the next
        // line releases.
        application_->setDelegate(nullptr);
        delegate_.reset();
        // Work still queued runs while the headless objects and the log sink are in place, and not
        // in the next test.
        queue_->runUntilIdle();
        kit::SetLogSink(previousSink_);
        kit::WebView::installFactory(previousWebViews_);
        kit::RecentDocuments::install(previousRecent_);
        kit::Workspace::install(previousWorkspace_);
        kit::Dialogs::install(previousDialogs_);
        kit::Application::install(previousApplication_);
        kit::MainQueue::install(previousQueue_);
    }

    // The resources: both web applications, both example archives, a font.
    void MakeResources() {
        resources_ = temp_.file("resources");
        std::filesystem::create_directories(resources_ + "/Fonts");
        // a_b.css has other contents here than in the reader's archive, so a test can tell which
        // of the two a page was served from.
        WriteArchive(resources_ + "/desktop.idxar",
                     {{"webapp",
                       {Member("index.html", "<p>editor</p>"), Member("a_b.css", "p{}"),
                        Member("fonts_NotoSans-Regular.ttf", "archive font"), Member("appVersion.json", "{\"fileVersion\":11}")}}});
        WriteArchive(resources_ + "/desktop-readonly.idxar",
                     {{"webapp", {Member("index.html", "<p>reader</p>"), Member("a_b.css", "p{color:red}")}}});
        WriteArchive(resources_ + "/samples.idxar",
                     {{"samples",
                       {Member("Example_One.ostrel", VeradureDocument("{\"fileVersion\":11,\"n\":1}")),
                        Member("Starter_Two.ostrel", VeradureDocument("{\"fileVersion\":11,\"n\":2}")),
                        Member("Category_Three.ostrel", VeradureDocument("{\"fileVersion\":11,\"n\":3}"))}}});
        WriteArchive(resources_ + "/samples_v31.idxar",
                     {{"samples", {Member("Example_Old.ostrel", VeradureDocument("{\"fileVersion\":9}"))}}});
        // Shares the font name with the member of the editor archive but not its bytes, so the
        // source of a served font can be told.
        ostrel::test::WriteWholeFile(resources_ + "/Fonts/NotoSans-Regular.ttf", "resource font");
    }

    // Sequence A (the constructor), then the launch without documents.
    std::shared_ptr<MacAppDelegate> MakeDelegate() {
        auto services = std::make_shared<RecordingServices>(calls_);
        // A copy: changes to preferences_ after this go unnoticed, while changes to
        // services_->preferences show at the next call.
        services->preferences = preferences_;
        // Does not own the object. It stays valid as long as the delegate keeps the services it is
        // given.
        services_ = services.get();
        delegate_ = std::make_shared<MacAppDelegate>(resources_, services);
        application_->setDelegate(delegate_);
        return delegate_;
    }

    // Runs what is due now; delayed work, such as the check 0.1 s after launching, still waits and
    // is reached with queue_->advance.
    std::shared_ptr<MacAppDelegate> Launch(const std::vector<std::string>& arguments = {}) {
        MakeDelegate();
        application_->start(arguments);
        queue_->runUntilIdle();
        return delegate_;
    }

    MacDocumentController& controller() { return delegate_->documentController(); }

    // An index past the end throws from at. The cast gives null for a document of another type.
    std::shared_ptr<MacDocument> document(std::size_t index) {
        return std::dynamic_pointer_cast<MacDocument>(controller().documents().at(index));
    }

    static std::shared_ptr<kit::HeadlessWebView> viewOf(const MacDocument& document) {
        return std::dynamic_pointer_cast<kit::HeadlessWebView>(document.webView());
    }
    static std::shared_ptr<kit::HeadlessWindow> windowOf(const MacDocument& document) {
        return std::dynamic_pointer_cast<kit::HeadlessWindow>(document.mainWindow());
    }

    std::string openDocumentsFolder() const { return temp_.file("data") + "/ostrel-sendral/OpenDocuments"; }

    // Looks for the text anywhere in a line and through all lines since SetUp, so a match may stem
    // from an earlier step of the test.
    bool Logged(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex_);
        for (const std::string& line : log_) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    // Declared first and so destroyed last, after the objects below that may still use files in
    // it.
    ostrel::test::TempDir temp_;
    ostrel::test::ScopedEnvironment env_;
    std::string resources_;
    std::vector<std::string> calls_;
    // The preferences the services answer from launch on.
    Json::Value preferences_ = Json::Value(Json::objectValue);
    RecordingServices* services_ = nullptr;
    std::shared_ptr<MacAppDelegate> delegate_;
    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::HeadlessApplication> application_ = std::make_shared<kit::HeadlessApplication>();
    std::shared_ptr<kit::HeadlessDialogs> dialogs_ = std::make_shared<kit::HeadlessDialogs>();
    std::shared_ptr<kit::HeadlessWorkspace> workspace_ = std::make_shared<kit::HeadlessWorkspace>();
    std::shared_ptr<kit::HeadlessRecentDocuments> recent_ = std::make_shared<kit::HeadlessRecentDocuments>();
    std::vector<std::shared_ptr<kit::HeadlessWebView>> webViews_;
    std::mutex logMutex_;
    std::vector<std::string> log_;

private:
    std::shared_ptr<kit::MainQueue> previousQueue_;
    std::shared_ptr<kit::Application> previousApplication_;
    std::shared_ptr<kit::Dialogs> previousDialogs_;
    std::shared_ptr<kit::Workspace> previousWorkspace_;
    std::shared_ptr<kit::RecentDocuments> previousRecent_;
    kit::WebView::Factory previousWebViews_;
    kit::LogSink previousSink_;
};

}  // namespace app_test
