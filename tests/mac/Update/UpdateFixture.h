#pragma once
// The ground of the update tests: private XDG folders, an in-memory
// preference store, a pumped main queue, the loopback account server as the
// configured account server and web site, a recorder of the update
// notifications, and an update manager whose program-update part is scripted.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/OVUserPreferenceDelegate.h"
#include "Services/OVBRGUserPreferenceDelegate.h"
#include "Update/AccountServerRequests.h"
#include "Update/OVHttpManager.h"
#include "Update/OVVersionManager.h"
#include "Update/UpdateNotificationNames.h"
#include "Util/JsonUtils.h"
#include "kit/headless/HeadlessMainQueue.h"
#include "kit/NotificationCenter.h"
#include "mac/Foundation/ScopedEnvironment.h"
#include "mac/Update/LoopbackAccountServer.h"
#include "support/SignedBundles.h"
#include "support/TestSupport.h"

namespace ostrel::test {

using namespace std::chrono_literals;

// The program-update part answers as the test tells it.
class ScriptedVersionManager : public OVVersionManager {
public:
    ScriptedVersionManager(const std::string& shellVersion, BundleVerificationKey key, UpdateManagerLimits limits)
        : OVVersionManager(ShellInfo{shellVersion, "Linux 6.1.0", "desktop"}, key, limits) {}
    ~ScriptedVersionManager() override { StopPeriodicCheck(); }

    // Keeps the completion instead of calling it, so the request stays open until
    // AnswerShellRequests and a test can look at the manager in between.
    void DownloadShellUpdateIfAvailable(const std::string& appcastUrl, std::function<void(bool const&)> done) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shellRequests_.push_back(appcastUrl);
        pendingDone_.push_back(std::move(done));
    }
    void InstallShellUpdate() override { ++installShellUpdateCalls; }
    bool IsShellUpdateAvailable() override { return false; }
    bool IsShellUpdateReadyToInstall() override { return shellReadyToInstall; }
    std::string ReadInternalEditorAppVersionJson() override { return internalEditorJson; }
    std::string ReadInternalReaderAppVersionJson() override { return internalReaderJson; }

    // Answers the program-update requests so far, as the main thread does.
    void AnswerShellRequests(bool ready) {
        // The completions are swapped out under the lock and called without it. One that asks for
        // another program update would lock mutex_ again, which a std::mutex does not allow; such
        // a new request waits for the next call.
        std::vector<std::function<void(bool const&)>> answers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            answers.swap(pendingDone_);
        }
        for (auto& done : answers) done(ready);
    }
    // The whole history of appcast addresses: answering a request empties pendingDone_ but leaves
    // this list as it is.
    std::vector<std::string> ShellRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shellRequests_;
    }
    void SetInterval(std::chrono::milliseconds interval) { SetCheckIntervalForTesting(interval); }

    // The state, as tests look at it.
    bool CheckRunning() const { return checkRunning; }
    bool UserInitiated() const { return userInitiatedCheck; }
    bool EditorReady() const { return editorUpdateReady; }
    bool ReaderReady() const { return readerUpdateReady; }
    bool EditorNeedsShell() const { return editorNeedsShellUpdate; }
    bool ReaderNeedsShell() const { return readerNeedsShellUpdate; }
    // The two bundles have a flag each, the release notes a count, so this holds until the last of
    // the notes downloads has ended too.
    bool Downloading() const { return editorDownloading || readerDownloading || releaseNotesDownloading > 0; }
    bool NotesLoaded() const { return releaseNotesLoaded; }
    bool NotesRead() const { return releaseNotesRead; }
    std::string NotesHtml() const { return ReleaseNotesHtml(); }
    // Puts the manager straight into a state without a check or a download. SetFlags(true, false,
    // true) makes the editor and program updates ready with no program update needed for the
    // editor; the reader's flags stay as they were.
    void SetFlags(bool editorReady, bool editorNeedsShell, bool shellReady) {
        editorUpdateReady = editorReady;
        editorNeedsShellUpdate = editorNeedsShell;
        shellUpdateReady = shellReady;
    }

    std::atomic<bool> shellReadyToInstall{false};
    std::atomic<int> installShellUpdateCalls{0};
    // Not guarded by mutex_, so set both texts before starting a check that may read them from
    // another thread.
    std::string internalEditorJson;
    std::string internalReaderJson;

private:
    std::mutex mutex_;
    std::vector<std::string> shellRequests_;
    std::vector<std::function<void(bool const&)>> pendingDone_;
};

struct PostedNotification {
    std::string name;
    // JSON null when the notification carried no user info.
    Json::Value payload;
};

class UpdateTest : public testing::Test {
protected:
    void SetUp() override {
        // An inherited proxy could catch requests meant for the loopback server. Both spellings
        // are cleared because HTTP clients differ in which one they read.
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            environment_.Set(name, std::nullopt);
        }
        // CacheFolder() builds on the same "data" folder, so the two have to change together.
        environment_.Set("XDG_DATA_HOME", dir_.file("data"));
        environment_.Set("XDG_CONFIG_HOME", dir_.file("config"));
        environment_.Set("XDG_CACHE_HOME", dir_.file("cache"));
        previousQueue_ = kit::MainQueue::install(queue_);
        previousPreferences_ = gUserPreferenceDelegate;
        gUserPreferenceDelegate = &preferences_;
        // Each call of the source copies settings_ as it is at that moment, which is why the
        // fields can be filled in below and changed later by a test.
        previousSource_ = SetAccountServerSettingsSource([this] { return settings_; });
        settings_.accountServerUrl = server_.BaseUrl();
        settings_.webSiteUrl = server_.BaseUrl();
        settings_.requestSigningKey = server_.SigningKeyBase64();
        settings_.allowLoopbackHttp = true;
        for (const char* name :
             {kShowUpdateStatusNotification, kShowReleaseNotesNotification, kShowWebsiteUpdatesNotification,
              kJavascriptUpdatedNotification, kShowUpdateMessageNotification}) {
            tokens_.push_back(kit::NotificationCenter::defaultCenter().addObserver(
                name, [this](const kit::Notification& notification) {
                    // A notification may be posted from a thread other than the one reading the
                    // list.
                    std::lock_guard<std::mutex> lock(notificationsMutex_);
                    notifications_.push_back(
                        {notification.name, notification.userInfo.value_or(Json::Value(Json::nullValue))});
                    queue_->post([] {});  // wakes a waiting test
                }));
        }
    }

    void TearDown() override {
        // Nothing of the manager's may still be on its way.
        EndManager();
        // The observers capture this, so they must be gone before the fixture is.
        for (auto token : tokens_) kit::NotificationCenter::defaultCenter().removeObserver(token);
        SetAccountServerSettingsSource(previousSource_);
        gUserPreferenceDelegate = previousPreferences_;
        kit::MainQueue::install(previousQueue_);
    }

    // A manager with the test's bundle key and limits; the program is of
    // shellVersion. A manager made before goes first, once nothing of its is
    // under way.
    ScriptedVersionManager& MakeManager(const std::string& shellVersion = "3.4.1") {
        EndManager();
        manager_ = std::make_unique<ScriptedVersionManager>(shellVersion, keys_.publicKey, limits_);
        return *manager_;
    }
    void EndManager() {
        if (!manager_) return;
        EXPECT_TRUE(WaitUntil([this] { return !manager_->CheckRunning() && !manager_->Downloading(); }));
        manager_->StopPeriodicCheck();
        EXPECT_TRUE(WaitUntil([] { return gHttpManager->PendingResponseCount() == 0; }));
        queue_->runUntilIdle();
        manager_.reset();
    }
    // Starts the periodic check (whose first check finds nothing) and waits
    // for it, so that the test's own checks are the only ones.
    void StartQuietly() {
        ScriptCheck("{\"type\":\"NO_VERSIONS_RELEASED\",\"analyticsUserId\":\"U-0\"}");
        const std::size_t before = server_.RequestsTo("/update/checkForUpdate").size();
        manager_->StartPeriodicCheck();
        EXPECT_TRUE(server_.WaitForRequests("/update/checkForUpdate", before + 1));
        EXPECT_TRUE(WaitForCheckEnd());
        ClearNotifications();
    }
    std::size_t CheckRequests() { return server_.RequestsTo("/update/checkForUpdate").size(); }

    // Runs main-queue work until done() holds. State that other threads
    // change wakes no queue, so it is looked at again every few milliseconds.
    bool WaitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!queue_->runUntil(done, 5ms)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
        return true;
    }
    // Waits until the running check has ended.
    bool WaitForCheckEnd() {
        // Also true at once when no check has started.
        return WaitUntil([this] { return !manager_->CheckRunning(); });
    }

    // Returns a copy, so Count and Messages can walk it without holding the lock while more
    // notifications arrive.
    std::vector<PostedNotification> Notifications() {
        std::lock_guard<std::mutex> lock(notificationsMutex_);
        return notifications_;
    }
    std::size_t Count(const std::string& name) {
        std::size_t count = 0;
        for (const auto& posted : Notifications()) count += posted.name == name ? 1 : 0;
        return count;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> messages;
        for (const auto& posted : Notifications()) {
            // A message without errorMsg counts as an empty text instead of being skipped, since
            // jsoncpp reads a missing member as null and null as "".
            if (posted.name == kShowUpdateMessageNotification)
                messages.push_back(posted.payload["errorMsg"].asString());
        }
        return messages;
    }
    void ClearNotifications() {
        std::lock_guard<std::mutex> lock(notificationsMutex_);
        notifications_.clear();
    }

    // The loopback server under a name that reaches it but that the test
    // switch does not allow.
    std::string LocalhostUrl(const std::string& path) const {
        std::string url = server_.Url(path);
        return url.replace(url.find("127.0.0.1"), 9, "localhost");
    }

    std::string CacheFolder() { return dir_.file("data") + "/ostrel-sendral/Cache"; }
    std::string CacheFile(const std::string& name) { return CacheFolder() + "/" + name; }

    // A signed bundle of the version record, served at /bundles/<name>;
    // answers its file name.
    std::string ServeBundle(const std::string& stem, const std::string& appVersionJson = "{\"fileVersion\":7}",
                            bool tamper = false) {
        const std::string made = dir_.file("made-" + stem);
        EXPECT_TRUE(WriteBundleArchive(made, appVersionJson));
        // The name is made from the untouched archive with the key pair whose public half
        // MakeManager hands to the manager.
        const std::string name = SignedBundleName(stem, made, keys_);
        std::string bytes = ReadWholeFile(made);
        // Flips one bit of the middle byte, at index 500 of 1000, so the size stays the same but
        // the bytes no longer match those the name was made from.
        if (tamper) bytes[bytes.size() / 2] ^= 0x01;
        server_.Script("/bundles/" + name, {200, bytes, "application/octet-stream"});
        return name;
    }

    // Puts a signed bundle into the cache folder as an installed one.
    std::string InstallBundle(bool isReader, const std::string& version, const std::string& appVersionJson) {
        std::filesystem::create_directories(CacheFolder());
        const std::string made = dir_.file("installed-" + version);
        EXPECT_TRUE(WriteBundleArchive(made, appVersionJson));
        // InstallBundle(false, "5.0.1", ...) uses the stem editor_5.0.1.
        const std::string name = SignedBundleName(std::string(isReader ? "reader_" : "editor_") + version, made, keys_);
        // Both paths lie under dir_, so this is a plain move within one folder tree.
        std::filesystem::rename(made, CacheFile(name));
        // The value comes first and the preference's name second.
        preferences_.SetString(name, isReader ? "launchReader" : "launchEditor");
        preferences_.SetString("sig", isReader ? "launchReaderAuth" : "launchEditorAuth");
        preferences_.SetString(version, isReader ? "readerVersion" : "editorVersion");
        preferences_.SetString("", isReader ? "readerMinShell" : "editorMinShell");
        return name;
    }

    // A reply offering sections (each a JSON object text) of type LICENSED_VERSIONS.
    static std::string Licensed(const std::string& editor, const std::string& reader = {}) {
        // The sections are pasted in as they are, so each must be valid JSON. An empty one leaves
        // its key out altogether, and the reader's goes under "readonly".
        std::string reply = "{\"type\":\"LICENSED_VERSIONS\",\"analyticsUserId\":\"U-1\"";
        if (!editor.empty()) reply += ",\"editor\":" + editor;
        if (!reader.empty()) reply += ",\"readonly\":" + reader;
        return reply + "}";
    }
    std::string Section(const std::string& version, const std::string& minShell, const std::string& bundleName,
                        const std::string& notesPath = "", const std::string& appcast = "") {
        Json::Value section(Json::objectValue);
        section["version"] = version;
        section["minShellVersion"] = minShell;
        section["signature"] = "server-signature";
        // The same number as in ServeBundle's default record, so the two agree unless a test
        // passes its own.
        section["fileVersion"] = 7;
        // An empty path gives an empty text, not a missing key and not the server's bare address;
        // the two links below do the same.
        section["releaseNotesUrl"] = notesPath.empty() ? "" : server_.Url(notesPath);
        section["shellAppcastUrl"] = appcast.empty() ? "" : server_.Url(appcast);
        section["downloadLink"] = bundleName.empty() ? "" : server_.Url("/bundles/" + bundleName);
        return JsonWriteCompact(section);
    }
    void ScriptCheck(const std::string& reply, int status = 200) {
        server_.Script("/update/checkForUpdate", {status, reply});
    }

    ScopedEnvironment environment_;
    TempDir dir_;
    LoopbackAccountServer server_;
    BundleKeys keys_ = MakeBundleKeys();
    AccountServerSettings settings_;
    UpdateManagerLimits limits_;
    std::shared_ptr<kit::HeadlessMainQueue> queue_ = std::make_shared<kit::HeadlessMainQueue>();
    std::shared_ptr<kit::MainQueue> previousQueue_;
    OVBRGUserPreferenceDelegate preferences_{std::make_shared<kit::UserDefaults>("")};
    OVUserPreferenceDelegate* previousPreferences_ = nullptr;
    AccountServerSettingsSource previousSource_;
    std::unique_ptr<ScriptedVersionManager> manager_;

private:
    // Declared after manager_ and so destroyed before it, which is one more reason why TearDown
    // ends the manager and removes the observers itself.
    std::mutex notificationsMutex_;
    std::vector<PostedNotification> notifications_;
    std::vector<kit::NotificationCenter::Token> tokens_;
};

}  // namespace ostrel::test
