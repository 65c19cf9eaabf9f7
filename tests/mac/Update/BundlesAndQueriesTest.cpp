// Pending and installed bundles at launch and on "install now", the version
// queries, the platform part of the update manager, the notification
// observer, and the program's own version and system texts.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Bridges/UpdateNotificationObserver.h"
#include "Bridges/VersionBridge.h"
#include "Services/MacUpdateManager.h"
#include "Services/OVBRGVersionManager.h"
#include "Services/ProgramInfo.h"
#include "Util/Base64.h"
#include "kit/headless/HeadlessShellUpdater.h"
#include "mac/Update/UpdateFixture.h"

namespace {

using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::UpdateTest;
using ostrel::test::WriteWholeFile;
using namespace std::chrono_literals;

// Sets up bundles as a launch would find them: archive files in the cache folder, a small JSON
// record for a pending one, and preferences for an installed one. The tests then run one manager
// call and look at all three.
class BundlesTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        // Launches here ask nothing of the account server.
        settings_.accountServerUrl.clear();
        // Pending moves its archive into this folder and writes its record there, so it has to
        // exist first.
        std::filesystem::create_directories(CacheFolder());
    }

    // A verified bundle waiting as pending; answers its file name.
    std::string Pending(bool isReader, const std::string& version, const std::string& requiredShell,
                        const std::string& appVersionJson = "{\"fileVersion\":7}") {
        const std::string made = dir_.file("pending-" + version);
        EXPECT_TRUE(ostrel::test::WriteBundleArchive(made, appVersionJson));
        // The name is computed from the finished archive and the test keys, so the file must not
        // change after this. Renaming leaves its bytes alone.
        const std::string name =
            ostrel::test::SignedBundleName(std::string(isReader ? "reader_" : "editor_") + version, made, keys_);
        std::filesystem::rename(made, CacheFile(name));
        Json::Value record(Json::objectValue);
        record["filename"] = name;
        record["requiredShell"] = requiredShell;
        record["signature"] = "s";
        record["version"] = version;
        record["fileVersion"] = 7;
        // There is one record for each kind, "screech" for the reader and "squawk" for the editor,
        // so a second pending bundle of the same kind replaces the record of the first.
        WriteWholeFile(CacheFile(isReader ? "screech" : "squawk"), JsonWriteCompact(record));
        return name;
    }
};

TEST_F(BundlesTest, LaunchInstallsWhatFitsDropsWhatDoesNotAndRevalidates) {
    MakeManager("3.4.1");
    // Reader: needs a newer program, so it goes, and the installed reader is
    // checked again (its file was changed: it goes too).
    const std::string installedReader = InstallBundle(true, "3.5.0", "{\"fileVersion\":5}");
    std::string bytes = ReadWholeFile(CacheFile(installedReader));
    // Flips one bit in the middle. The length and the name stay the same, so only a check of the
    // content can notice it.
    bytes[bytes.size() / 2] ^= 1;
    WriteWholeFile(CacheFile(installedReader), bytes);
    // Needs program 3.6.0 while 3.4.1 is running, so both the archive and its record are removed.
    const std::string tooNew = Pending(true, "3.6.0", "3.6.0");
    // Editor: an installed 3.5.0 is replaced by the pending 3.6.0.
    const std::string oldEditor = InstallBundle(false, "3.5.0", "{\"fileVersion\":6}");
    // Needs only 3.4.0, which the running 3.4.1 meets, so this one is installed.
    const std::string newEditor = Pending(false, "3.6.0", "3.4.0");

    manager_->ApplyPendingJsUpdatesAndValidate();
    EXPECT_FALSE(FileExists(CacheFile(tooNew)));
    EXPECT_FALSE(FileExists(CacheFile("screech")));
    EXPECT_FALSE(FileExists(CacheFile(installedReader)));
    EXPECT_FALSE(preferences_.HasValue("launchReader"));
    // With both reader bundles gone, the version falls back to that of the program.
    EXPECT_EQ(manager_->CurrentReaderVersion(), "3.4.1");
    // Installing the new editor also removes the file of the one it replaces.
    EXPECT_FALSE(FileExists(CacheFile(oldEditor)));
    EXPECT_TRUE(FileExists(CacheFile(newEditor)));
    EXPECT_EQ(preferences_.GetString("launchEditor"), newEditor);
    EXPECT_EQ(manager_->CurrentEditorVersion(), "3.6.0");
    EXPECT_TRUE(FileExists(CacheFolder())) << "the cache folder itself stays";
}

// Changed after it was verified: the pending bundle goes with its record,
// and the bundle installed before is still the one that serves.
TEST_F(BundlesTest, APendingBundleChangedSinceItsDownloadIsNeitherInstalledNorServed) {
    MakeManager("3.4.1");
    const std::string installed = InstallBundle(false, "3.5.0", "{\"fileVersion\":6}");
    const std::string changed = Pending(false, "3.6.0", "3.4.0");
    std::string bytes = ReadWholeFile(CacheFile(changed));
    bytes[bytes.size() / 2] ^= 1;
    WriteWholeFile(CacheFile(changed), bytes);

    manager_->ApplyPendingJsUpdatesAndValidate();
    EXPECT_FALSE(FileExists(CacheFile(changed)));
    EXPECT_FALSE(FileExists(CacheFile("squawk")));
    EXPECT_FALSE(manager_->EditorReady());
    EXPECT_EQ(manager_->InstalledBundlePath(false), CacheFile(installed));
    EXPECT_EQ(manager_->CurrentEditorVersion(), "3.5.0");
    EXPECT_EQ(manager_->CurrentEditorFileVersion(), 6);
}

TEST_F(BundlesTest, ReinstallingTheSameNameKeepsTheFileAndAProgramAsNewDropsTheBundle) {
    MakeManager("3.4.1");
    const std::string name = Pending(false, "3.5.0", "3.0.0");
    // The installed bundle and the pending one are the same file. Removing the old file after an
    // install, as happens when the names differ, would here delete the bundle just installed.
    preferences_.SetString(name, "launchEditor");
    // A wrong value on purpose: reading 3.5.0 afterwards proves that the install ran and wrote the
    // preference anew.
    preferences_.SetString("old", "editorVersion");
    manager_->ApplyPendingJsUpdatesAndValidate();
    EXPECT_TRUE(FileExists(CacheFile(name)));
    EXPECT_EQ(preferences_.GetString("editorVersion"), "3.5.0");

    // The program has caught up with the bundle: it is dropped at launch.
    MakeManager("3.5.0");
    manager_->ApplyPendingJsUpdatesAndValidate();
    EXPECT_FALSE(FileExists(CacheFile(name)));
    for (const char* key : {"launchEditor", "launchEditorAuth", "editorVersion", "editorMinShell"}) {
        EXPECT_FALSE(preferences_.HasValue(key)) << key;
    }
    // A bundle needing a newer program than the one running goes as well.
    MakeManager("3.4.1");
    InstallBundle(false, "3.6.0", "{}");
    // The bundle's own version, 3.6.0, is above the program's 3.4.1, so it would be kept on that
    // ground. It is the minimum of 3.5.0 that the program fails to meet.
    preferences_.SetString("3.5.0", "editorMinShell");
    manager_->ApplyPendingJsUpdatesAndValidate();
    EXPECT_FALSE(preferences_.HasValue("launchEditor"));
}

TEST_F(BundlesTest, ReleaseNotesAtLaunchWhenDue) {
    limits_.releaseNotesBytes = 16;
    MakeManager();
    preferences_.SetBool(true, "showNotesAfterLaunch");
    WriteWholeFile(CacheFile("editorNotes.html"), "<p>editor</p>");
    // Past the bound, the reader's notes are not read: the editor's serve.
    WriteWholeFile(CacheFile("readerNotes.html"), "<p>reader-</p>xxx");
    manager_->ApplyPendingJsUpdatesAndValidate();
    EXPECT_EQ(manager_->NotesHtml(), "<p>editor</p>");
    EXPECT_EQ(Count(kShowReleaseNotesNotification), 1u);
    EXPECT_EQ(preferences_.GetString("showNotesAfterLaunch"), "false");

    // Without either file nothing is loaded and nothing posted.
    MakeManager();
    ClearNotifications();
    std::filesystem::remove(CacheFile("editorNotes.html"));
    std::filesystem::remove(CacheFile("readerNotes.html"));
    preferences_.SetString("1", "readonlyFileVersion");
    manager_->ApplyPendingJsUpdatesAndValidate();
    EXPECT_FALSE(manager_->NotesLoaded());
    EXPECT_FALSE(manager_->NotesRead());
    EXPECT_FALSE(manager_->ShouldShowReleaseNotes());
    EXPECT_FALSE(preferences_.HasValue("readonlyFileVersion"));
    EXPECT_EQ(Count(kShowReleaseNotesNotification), 0u);
}

TEST_F(BundlesTest, InstallNowPrefersAReadyProgramUpdateElseAppliesTheWaitingBundle) {
    MakeManager();
    const std::string name = Pending(false, "3.5.0", "3.0.0");
    manager_->SetFlags(true, false, false);
    // Both kinds of update are waiting now. The program update goes first, and
    // showNotesAfterLaunch is set so that the launch after it shows the notes.
    manager_->shellReadyToInstall = true;
    manager_->InstallUpdate();
    EXPECT_EQ(manager_->installShellUpdateCalls, 1);
    EXPECT_EQ(preferences_.GetString("showNotesAfterLaunch"), "true");
    EXPECT_TRUE(FileExists(CacheFile("squawk"))) << "the bundle waits for the relaunch";

    // The same call again without a ready program update: now the bundle left waiting above is
    // installed.
    manager_->shellReadyToInstall = false;
    manager_->InstallUpdate();
    EXPECT_EQ(preferences_.GetString("launchEditor"), name);
    EXPECT_FALSE(manager_->EditorReady());
    EXPECT_EQ(Count(kJavascriptUpdatedNotification), 1u);

    // Nothing waiting: nothing happens.
    ClearNotifications();
    // The install above has used up the waiting bundle, so a repeated "install now" is harmless.
    manager_->InstallUpdate();
    EXPECT_TRUE(Notifications().empty());
}

TEST_F(BundlesTest, VersionsGatesAndFileVersionsComeFromWhatIsInstalled) {
    MakeManager("3.4.1");
    // These stand for the version texts of the built-in archives. The editor's gives 4; the
    // reader's is an array and not an object, so it gives 0.
    manager_->internalEditorJson = "{\"fileVersion\":4}";
    manager_->internalReaderJson = "[4]";
    EXPECT_EQ(manager_->CurrentEditorVersion(), "3.4.1");
    EXPECT_TRUE(manager_->EditorVersionSupportsNewSyncFormat());
    EXPECT_TRUE(manager_->ReaderVersionSupportsFetch());
    EXPECT_TRUE(manager_->EditorVersionSupportsCategorySampleFormat());
    EXPECT_EQ(manager_->CurrentEditorFileVersion(), 4);
    EXPECT_EQ(manager_->CurrentReaderFileVersion(), 0);
    // The built-in editor is enough to run, but it does not count as a downloaded one.
    EXPECT_TRUE(manager_->HasRunnableEditor());
    EXPECT_FALSE(manager_->HasDownloadedEditor());

    // Versions are compared part by part as numbers: 3.10.0 passes both gates, although as text it
    // would sort before 3.2.0. A version of only two parts passes neither, so "3.2" is not read as
    // 3.2.0.
    const struct {
        const char* version;
        bool newFormats;
        bool categories;
    } gates[] = {{"3.1.5", false, false},
                 {"3.2", false, false},
                 {"3.2.0", true, false},
                 {"3.3.10", true, true},
                 {"3.10.0", true, true}};
    for (const auto& gate : gates) {
        // The gates read this preference at each call, so changing it is enough and no new manager
        // is needed.
        preferences_.SetString(gate.version, "editorVersion");
        EXPECT_EQ(manager_->EditorVersionSupportsNewSyncFormat(), gate.newFormats) << gate.version;
        EXPECT_EQ(manager_->EditorVersionSupportsNewSampleFormat(), gate.newFormats) << gate.version;
        EXPECT_EQ(manager_->EditorVersionSupportsFetch(), gate.newFormats) << gate.version;
        EXPECT_EQ(manager_->EditorVersionSupportsCategorySampleFormat(), gate.categories) << gate.version;
    }

    // An installed bundle answers for itself, even once its file is gone.
    const std::string reader = InstallBundle(true, "3.5.0", "{\"fileVersion\":9}");
    EXPECT_EQ(manager_->CurrentReaderFileVersion(), 9);
    std::filesystem::remove(CacheFile(reader));
    EXPECT_EQ(manager_->CurrentReaderFileVersion(), 0) << "the built-in archive is not asked";
    // The path is built from the recorded name without asking whether the file is there, so a
    // caller must expect that opening it fails.
    EXPECT_EQ(manager_->InstalledBundlePath(true), CacheFile(reader));

    // Comments are allowed around and inside the JSON. The value must be a whole number that fits
    // an int: the text "5", the fraction 2.5 and 4294967296, which is 2 to the power of 32, all
    // give 0, as do a missing key and broken JSON.
    const std::pair<const char*, int> texts[] = {
        {"", 0},
        {"{\"fileVersion\":12}", 12},
        {"// c\n{\"fileVersion\":3 /* x */}", 3},
        {"[1]", 0},
        {"{\"fileVersion\":\"5\"}", 0},
        {"{\"fileVersion\":4294967296}", 0},
        {"{\"fileVersion\":2.5}", 0},
        {"{oops", 0},
        {"{}", 0},
    };
    for (const auto& [text, version] : texts) EXPECT_EQ(OVVersionManager::ParseFileVersion(text), version) << text;
    // No path and a path without a file both answer an empty text, which ParseFileVersion turns
    // into 0.
    EXPECT_EQ(OVVersionManager::ReadBundleAppVersionJson(""), "");
    EXPECT_EQ(OVVersionManager::ReadBundleAppVersionJson(dir_.file("none.idxar")), "");
}

TEST_F(BundlesTest, TheProgramsOwnEditorHasTheCurrentFormatsAndAnOlderDownloadedOneTheLegacyOnes) {
    // The program's own manager, as the windows ask it: no editor downloaded.
    ASSERT_NE(gVersionManager, nullptr);
    EXPECT_EQ(ToStdString(VersionBridge::licensedEditorVersion()), ProgramVersion());
    EXPECT_TRUE(VersionBridge::editorVersionSupportsNewSyncFormat());
    EXPECT_TRUE(VersionBridge::editorVersionSupportsNewSampleFormat());

    InstallBundle(false, "3.1.9", "{\"fileVersion\":11}");
    EXPECT_FALSE(VersionBridge::editorVersionSupportsNewSyncFormat());
    EXPECT_FALSE(VersionBridge::editorVersionSupportsNewSampleFormat());
}

TEST_F(BundlesTest, UpdateDetailsFollowTheFlagsInKeyOrder) {
    MakeManager("3.4.1");
    manager_->SetFlags(true, true, false);
    const std::string json = Base64DecodeString(manager_->GetUpdateDetails());
    // Compared as exact text, so a new field, a different key order or a missing line break at the
    // end fails here.
    EXPECT_EQ(json,
              "{\"availableEditor\":\"\",\"availableReader\":\"\",\"currentEditor\":\"3.4.1\",\"currentReader\":"
              "\"3.4.1\",\"currentShell\":\"3.4.1\",\"isDownloading\":false,\"isEditingUpdateAvailable\":false,"
              "\"isReadonlyUpdateAvailable\":false,\"showUpdateModal\":false,\"updateRequiresShellUpdate\":true,"
              "\"useAppStore\":false}\n");
    EXPECT_TRUE(manager_->ShouldShowUpdateAvailable());
    EXPECT_FALSE(manager_->IsJavascriptUpdateReady());
    manager_->SetFlags(true, true, true);
    // Only the third flag differs from the first call to SetFlags, so it alone changes the answer.
    EXPECT_TRUE(manager_->IsJavascriptUpdateReady());
}

TEST_F(BundlesTest, PlatformPartAnswersFromTheDelegatesSeamOrFindsNoUpdate) {
    // The fixture clears this address, but the check at the end of the test needs a server to ask.
    settings_.accountServerUrl = server_.BaseUrl();
    OVBRGVersionManager platform(OVVersionManager::ShellInfo{"3.4.1", "Linux 6.1.0", "desktop"}, keys_.publicKey);

    // No delegate yet: the request finds no update, answered later on the main queue.
    int answers = 0;
    // Starts as true so that the false answer below must have come from the callback.
    bool answer = true;
    platform.DownloadShellUpdateIfAvailable("https://updates.example/appcast", [&](bool const& ready) {
        ++answers;
        answer = ready;
    });
    EXPECT_EQ(answers, 0) << "never inside the call";
    queue_->runUntilIdle();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(platform.IsShellUpdateReadyToInstall());

    // The delegate's update manager over an updater that prepares an update.
    auto updater = std::make_shared<kit::HeadlessShellUpdater>();
    using Kind = kit::HeadlessShellUpdater::Event::Kind;
    // The updater plays these events in order: it finds 3.6.0, then reports that the update will
    // be installed on quit. That second event means the update is prepared, and the request can be
    // answered with true.
    updater->script({{Kind::FoundUpdate, {"3.6.0", "", "", 1000}, {}}, {Kind::WillInstallOnQuit, {}, {}}});
    const std::shared_ptr<MacUpdateManager> manager = MacUpdateManager::create(updater);
    const std::string editorArchive = dir_.file("desktop.idxar");
    ASSERT_TRUE(ostrel::test::WriteBundleArchive(editorArchive, "{\"fileVersion\":11}"));
    // The call hands back the host that was set before, which must be put back later because it is
    // shared by the whole process. The third member, the one for the reader archive, is left empty
    // on purpose.
    const UpdateServicesHost previous =
        SetUpdateServicesHost({[manager] { return manager; }, [editorArchive] { return editorArchive; }, nullptr});
    // The same platform object now finds the delegate, so the host is looked up at each request
    // and not kept from construction.
    platform.DownloadShellUpdateIfAvailable("https://updates.example/appcast", [&](bool const& ready) {
        ++answers;
        answer = ready;
    });
    queue_->runUntilIdle();
    EXPECT_EQ(updater->feedUrls(), std::vector<std::string>{"https://updates.example/appcast"});
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(answer);
    EXPECT_TRUE(platform.IsShellUpdateReadyToInstall());
    EXPECT_TRUE(platform.IsShellUpdateAvailable());
    platform.InstallShellUpdate();
    queue_->runUntilIdle();
    EXPECT_EQ(updater->immediateInstalls(), 1);
    EXPECT_EQ(platform.CurrentEditorFileVersion(), 11);
    EXPECT_EQ(platform.CurrentReaderFileVersion(), 0) << "no reader archive named";
    SetUpdateServicesHost(previous);

    // Without a delegate a check that needs a program update still ends.
    SetUpdateServicesHost({});
    // The update offered needs program 3.6.0 while 3.4.1 is running, and there is no delegate to
    // fetch it. The check must still finish and report its status instead of waiting forever.
    ScriptCheck(Licensed(Section("3.6.0", "3.6.0", "", "", "/appcast")));
    platform.StartPeriodicCheck();
    ASSERT_TRUE(server_.WaitForAnswers("/update/checkForUpdate", 1));
    ASSERT_TRUE(WaitUntil([&] { return Count(kShowUpdateStatusNotification) > 0; }));
    // Stopped before the wait, so no further check can start a request while the pending ones run
    // out.
    platform.StopPeriodicCheck();
    EXPECT_TRUE(WaitUntil([] { return gHttpManager->PendingResponseCount() == 0; }));
    SetUpdateServicesHost(previous);

    // A key is 64 hex digits for 32 bytes, so "aa" gives 0xaa as the first byte. One digit too few
    // is refused, and so is the right length with "zz" at the end.
    EXPECT_EQ(OVBRGVersionManager::ParseBundleKeyHex(std::string(64, 'a')).value()[0], 0xaa);
    EXPECT_FALSE(OVBRGVersionManager::ParseBundleKeyHex(std::string(63, 'a')).has_value());
    EXPECT_FALSE(OVBRGVersionManager::ParseBundleKeyHex(std::string(62, 'a') + "zz").has_value());
    EXPECT_FALSE(OVBRGVersionManager::BuildBundleKey().has_value()) << "this build names no key";
}

TEST_F(BundlesTest, ObserversActOnTheMainQueueWhereInstallingCannotDeadlock) {
    MakeManager();
    Pending(false, "3.5.0", "3.0.0");
    manager_->SetFlags(true, false, false);
    int statusSeen = 0;
    std::string message;
    // Only the first and the last handler are set: one for a change of status, one that receives a
    // message text.
    auto observer = std::make_unique<UpdateNotificationObserver>(UpdateNotificationObserver::Handlers{
        [&] {
            ++statusSeen;
            manager_->InstallUpdate();  // would deadlock if run where it was posted
        },
        nullptr, nullptr, nullptr, [&](const std::string& text) { message = text; }});
    // Posts from another thread, as a finished download would. Joining it first makes sure the
    // notification is already under way when the count is checked.
    std::thread poster([this] { manager_->FinishUpdateActivity(); });
    poster.join();
    EXPECT_EQ(statusSeen, 0) << "not on the posting thread";
    queue_->runUntilIdle();
    EXPECT_EQ(statusSeen, 1);
    EXPECT_FALSE(manager_->EditorReady()) << "installed from the observer";

    // Reaches the message handler only: the status count is still 1 at the end of the test.
    manager_->ReportCheckFailure("shown");
    queue_->runUntilIdle();
    EXPECT_EQ(message, "shown");

    // Once the observer is gone, what was already on its way is dropped.
    manager_->FinishUpdateActivity();
    observer.reset();
    queue_->runUntilIdle();
    EXPECT_EQ(statusSeen, 1);
}

TEST(ProgramInfo, OperatingSystemTextFromTheKernelRelease) {
    // At most three numbers are read, and missing ones count as 0. Reading stops at the first part
    // that is no number, so "4.x.9" gives 4.0.0 and not 4.0.9. A number too large to hold counts
    // as 0 as well.
    const std::pair<const char*, const char*> cases[] = {
        {"6.1.0-18-amd64", "Linux 6.1.0"},
        {"6.5", "Linux 6.5.0"},
        {"5.15.0.1", "Linux 5.15.0"},
        {"", "Linux 0.0.0"},
        {"abc", "Linux 0.0.0"},
        {"4.x.9", "Linux 4.0.0"},
        {"99999999999999999999", "Linux 0.0.0"},
    };
    for (const auto& [release, text] : cases) EXPECT_EQ(OperatingSystemTextForRelease(release), text) << release;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with "Linux " whatever kernel the tests run on.
    EXPECT_EQ(OperatingSystemText().rfind("Linux ", 0), 0u);
    EXPECT_EQ(PlatformName(), "desktop");
    EXPECT_FALSE(ProgramVersion().empty());
}

}  // namespace
