// Program updates against the loopback server: a signed installer manifest as
// the feed, installers as zips, the program's install tree in a temporary
// folder. The update check runs as the program runs it, through the platform
// part of the update manager and the update manager's delegate.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Services/MacUpdateManager.h"
#include "Services/OVBRGVersionManager.h"
#include "Services/ProgramUpdates.h"
#include "Services/UpdateServicesHost.h"
#include "Update/FileSignatures.h"
#include "Util/Base64.h"
#include "kit/ManifestShellUpdater.h"
#include "kit/ProgramInstallTree.h"
#include "mac/Update/UpdateFixture.h"
#include "support/ZipFixture.h"

namespace {

namespace fs = std::filesystem;
using ostrel::test::FileExists;
using ostrel::test::ReadWholeFile;
using ostrel::test::UpdateTest;
using ostrel::test::WriteWholeFile;
using ostrel::test::ZipFile;

// ServeFeed answers at this path, Request asks for it directly and the licensed reply of
// RunCheckNeedingNewerProgram names it as the appcast, so one constant also serves to count the
// feed's readers.
constexpr char kFeedPath[] = "/appcast/shell.json";
// The two programs have the same length and differ only in their version digits, so a test must
// compare contents, not sizes, to tell which one is installed.
constexpr char kOldProgram[] = "#!/bin/sh\necho 3.4.1\n";
constexpr char kNewProgram[] = "#!/bin/sh\necho 3.6.0\n";

// The platform part with its check state in view.
class PlatformVersionManager : public OVBRGVersionManager {
public:
    // 3.4.1 must stay the version that MakeUpdater configures as current. It lies below the 3.6.0
    // that the scripted reply requires, which is what turns a check into a program update.
    explicit PlatformVersionManager(BundleVerificationKey key)
        : OVBRGVersionManager(ShellInfo{"3.4.1", "Linux 6.1.0", "desktop"}, key) {}
    // The flag stays set until the program-update request has answered, so waiting for it to clear
    // covers the whole path from reply to prepared tree.
    bool CheckRunning() const { return checkRunning; }
    bool ShellUpdateReady() const { return shellUpdateReady; }
};

// Fixture with two ways in: Request asks the update manager directly, while
// RunCheckNeedingNewerProgram goes through the platform part, which it creates on first use. Both
// end at the same updater, made by MakeUpdater.
class ProgramUpdateTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        // The tree gets a parent folder of its own, opt, so that OptEntries can see anything left
        // beside it and a test can take away write permission on the parent.
        tree_ = dir_.file("opt/ostrel-sendral");
        fs::create_directories(tree_ + "/bin");
        fs::create_directories(tree_ + "/share/ostrel-sendral");
        WriteWholeFile(Executable(), kOldProgram);
        ::chmod(Executable().c_str(), 0755);
        // Neither zip holds old.txt. After an installation its absence shows that the tree was
        // replaced, its presence that a patch was laid over it.
        WriteWholeFile(tree_ + "/share/ostrel-sendral/old.txt", "old");
        full_ = MakeZip("OstrelSendral-3.6.0.zip", {ZipFile("bin/ostrel-sendral", kNewProgram, S_IFREG | 0755),
                                                     ZipFile("share/ostrel-sendral/new.txt", "new")});
        // Only this zip holds patched.txt and only the full one holds new.txt, so the resulting
        // tree tells which installer was used.
        patch_ = MakeZip("OstrelSendralPatch3.4.1.zip", {ZipFile("bin/ostrel-sendral", kNewProgram, S_IFREG | 0755),
                                                          ZipFile("share/ostrel-sendral/patched.txt", "patched")});
        MakeUpdater();
    }
    // The order matters: callbacks capture this fixture, so the check, the open responses, the
    // updater's work and the queued tasks must be finished before the objects they use are
    // destroyed.
    void TearDown() override {
        if (platform_) {
            EXPECT_TRUE(WaitUntil([this] { return !platform_->CheckRunning(); }));
            platform_->StopPeriodicCheck();
        }
        // A finished check does not cover requests made directly through Request, so this waits
        // for open responses and the updater as well.
        EXPECT_TRUE(WaitUntil([this] {
            return gHttpManager->PendingResponseCount() == 0 && !updater_->updateInProgress();
        }));
        // Runs what is still queued while the platform part and the updater are alive.
        queue_->runUntilIdle();
        platform_.reset();
        // The host installed for the check holds a function that captures this fixture. It must be
        // replaced before the fixture is gone.
        SetUpdateServicesHost(previousHost_);
        UpdateTest::TearDown();
    }

    std::string Executable() const { return tree_ + "/bin/ostrel-sendral"; }
    std::string Staging() { return CacheFolder() + "/ProgramUpdate"; }

    std::string MakeZip(const std::string& name, const std::vector<ostrel::test::ZipEntry>& entries) {
        // Runs for each zip, since create_directories accepts a folder that is already there. The
        // zips lie outside opt, so OptEntries does not list them.
        fs::create_directories(dir_.file("made"));
        const std::string path = dir_.file("made/" + name);
        ostrel::test::WriteZip(path, entries);
        return path;
    }

    // Builds a new updater and manager pair, dropping the state of the previous one. A platform
    // part made earlier needs no rebuilding, because its host function reads updateManager_ when
    // it is called and so finds the new manager.
    void MakeUpdater(bool allowLoopbackHttp = true) {
        kit::ManifestShellUpdater::Configuration configuration;
        configuration.installTree = tree_;
        configuration.executablePath = Executable();
        configuration.currentVersion = "3.4.1";
        // The key is copied as it is now. If a test replaces keys_ later, this updater keeps the
        // old public key until MakeUpdater runs again.
        configuration.publicKeyBase64 = Base64EncodeBytes(keys_.publicKey.data(), keys_.publicKey.size());
        configuration.allowLoopbackHttp = allowLoopbackHttp;
        // Only records the path, so a test can see that a relaunch was asked for without a program
        // being started.
        configuration.relaunch = [this](const std::string& path) { relaunched_.push_back(path); };
        updater_ = std::make_shared<kit::ManifestShellUpdater>(configuration);
        updateManager_ = MacUpdateManager::create(updater_);
        updateManager_->configureUpdater();
    }

    // The signed manifest of version with the full installer and the
    // patches given, each served under /installers and listed there (or at
    // the installers address given).
    Json::Value Manifest(const std::string& version, const std::vector<std::string>& patches = {},
                         const std::string& installers = "") {
        Json::Value manifest;
        // Reads full_ at the time of the call, which lets a test list another full installer by
        // swapping that field first.
        EXPECT_TRUE(BuildManifest(version, full_, patches, installers.empty() ? server_.Url("/installers") : installers,
                                  Base64EncodeBytes(keys_.secret.data(), keys_.secret.size()), manifest));
        // Both zips are served whatever the manifest lists, and also when it names another
        // installers address. The request counts then show which one was really fetched.
        for (const std::string& file : std::vector<std::string>{full_, patch_}) {
            server_.Script("/installers/" + fs::path(file).filename().string(),
                           {200, ReadWholeFile(file), "application/zip"});
        }
        return manifest;
    }
    // Signs a manifest anew after a test has changed a field, so that it is rejected for the
    // changed value and not already for its signature.
    void Resign(Json::Value& manifest) {
        manifest["appcastSignature"] =
            SignManifest(manifest, Base64EncodeBytes(keys_.secret.data(), keys_.secret.size()),
                         Base64EncodeBytes(keys_.publicKey.data(), keys_.publicKey.size()));
    }
    // Scripts the feed only. A test that wants a different installer answer has to script it after
    // Manifest, which scripts the intact files.
    void ServeFeed(const Json::Value& manifest) { server_.Script(kFeedPath, {200, JsonWriteCompact(manifest)}); }

    std::size_t InstallerRequests(const std::string& file) {
        return server_.RequestsTo("/installers/" + fs::path(file).filename().string()).size();
    }
    std::size_t AllInstallerRequests() {
        std::size_t count = 0;
        // rfind with position 0 matches only at the start of the path, so this is a prefix test.
        // It counts installers of whatever name, including the one without a program, which
        // InstallerRequests(full_) would miss.
        for (const auto& request : server_.Requests()) count += request.path.rfind("/installers/", 0) == 0 ? 1 : 0;
        return count;
    }

    // Asks the update manager directly, as the platform part does on the main queue.
    void Request(std::vector<bool>& answers) {
        // The callback keeps a reference to answers, so the vector must outlive the request. The
        // answer may come before this call returns, as when an update is already prepared.
        updateManager_->downloadShellUpdateIfAvailableFromUrl(server_.Url(kFeedPath),
                                                              [&answers](bool ready) { answers.push_back(ready); });
    }
    bool WaitForAnswers(const std::vector<bool>& answers, std::size_t count) {
        // An answer can arrive while an attempt is still running, so the updater must be idle too.
        // The count is a lower bound, and a surplus answer is left for the caller's comparison to
        // find.
        return WaitUntil([&] { return answers.size() >= count && !updater_->updateInProgress(); });
    }

    // The update check of the program, which needs a newer program at the feed.
    void RunCheckNeedingNewerProgram() {
        // The platform part is made once per test and kept over further calls. Making it again
        // would also save this fixture's own host as the previous one.
        if (!platform_) {
            platform_ = std::make_unique<PlatformVersionManager>(keys_.publicKey);
            previousHost_ = SetUpdateServicesHost({[this] { return updateManager_; }, nullptr, nullptr});
            // Starting the periodic check sends a request at once. This reply offers nothing and
            // lets that first check end, because a check asked for while another runs sends no
            // request of its own.
            ScriptCheck("{\"type\":\"NO_VERSIONS_RELEASED\"}");
            platform_->StartPeriodicCheck();
            ASSERT_TRUE(WaitUntil([this] { return !platform_->CheckRunning(); }));
        }
        // Offers 3.6.0 and requires program 3.6.0, with no bundle and no notes. The program is
        // 3.4.1, so the only thing left to do is to ask for a program update at the feed.
        ScriptCheck(Licensed(Section("3.6.0", "3.6.0", "", "", kFeedPath)));
        platform_->CheckForUpdate(true);
        // Waits for both ends, the platform part's check and the updater's attempt, so callers can
        // look at flags, folders and request counts without a race.
        ASSERT_TRUE(WaitUntil([this] { return !platform_->CheckRunning() && !updater_->updateInProgress(); }));
    }

    // The install tree's files, relative to it, with their contents.
    std::map<std::string, std::string> TreeFiles(const std::string& root) {
        // A sorted map makes the comparison independent of the order in which the folder is read.
        // Folders themselves are not entered, so an empty one left behind does not show.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                files[fs::relative(entry.path(), root).string()] = ReadWholeFile(entry.path().string());
            }
        }
        return files;
    }
    std::vector<std::string> OptEntries() {
        // After an installation one name is expected here. A set-aside copy of the old tree would
        // appear as a second one.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.file("opt"))) names.push_back(entry.path().filename());
        return names;
    }

    std::string tree_;
    // Path of the zip that Manifest lists as the full installer. One failure case exchanges it for
    // the length of a single Manifest call.
    std::string full_;
    std::string patch_;
    std::shared_ptr<kit::ManifestShellUpdater> updater_;
    std::shared_ptr<MacUpdateManager> updateManager_;
    // Null until RunCheckNeedingNewerProgram runs, so TearDown has to test it.
    std::unique_ptr<PlatformVersionManager> platform_;
    UpdateServicesHost previousHost_;
    std::vector<std::string> relaunched_;
};

// What SetUp writes, as TreeFiles reports it. Both must change together.
const std::map<std::string, std::string> kOldTree = {{"bin/ostrel-sendral", kOldProgram},
                                                     {"share/ostrel-sendral/old.txt", "old"}};

// Follows one update from the platform part's check to the installation at quit: feed read,
// installer fetched once, new tree prepared in the staging folder, and only then the running tree
// exchanged.
TEST_F(ProgramUpdateTest, ANewerSignedFeedIsDownloadedCheckedPreparedAndInstalledAtQuit) {
    ServeFeed(Manifest("3.6.0"));
    RunCheckNeedingNewerProgram();
    EXPECT_TRUE(platform_->ShellUpdateReady());
    EXPECT_TRUE(platform_->IsShellUpdateReadyToInstall());
    EXPECT_TRUE(updateManager_->isUpdateAvailable());
    EXPECT_EQ(updateManager_->availableVersion(), "3.6.0");
    // The cast brings the file size to the accessor's 32-bit signed type, so the comparison does
    // not mix signedness.
    EXPECT_EQ(updateManager_->availableFileSize(), static_cast<std::int32_t>(fs::file_size(full_)));
    EXPECT_TRUE(preferences_.GetBool("showNotesAfterLaunch"));
    EXPECT_EQ(InstallerRequests(full_), 1u);
    EXPECT_EQ(server_.RequestsTo(kFeedPath).front().Header("User-Agent"), "OstrelSendral/3.0");

    // Prepared in private, the running program untouched until quit.
    EXPECT_EQ(fs::status(Staging()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(TreeFiles(Staging() + "/tree"), (std::map<std::string, std::string>{
                                                  {"bin/ostrel-sendral", kNewProgram},
                                                  {"share/ostrel-sendral/new.txt", "new"}}));
    EXPECT_EQ(TreeFiles(tree_), kOldTree);

    // A request while it is ready answers yes at once; the new attempt finds
    // the same version already prepared and downloads nothing more.
    std::vector<bool> answers;
    Request(answers);
    // Checked before any waiting, so the yes must have been given inside the call itself.
    EXPECT_EQ(answers, std::vector<bool>{true});
    // The answer is already there, so in effect this waits for the new attempt to end. Counting
    // installer requests earlier could miss a late one.
    ASSERT_TRUE(WaitForAnswers(answers, 1));
    EXPECT_EQ(InstallerRequests(full_), 1u);
    EXPECT_TRUE(updateManager_->isReadyToInstall());

    updater_->installUpdateAtQuit();
    EXPECT_EQ(TreeFiles(tree_), (std::map<std::string, std::string>{{"bin/ostrel-sendral", kNewProgram},
                                                                    {"share/ostrel-sendral/new.txt", "new"}}));
    // 0755, the mode stored in the zip entry. Without the execute bits the installed program could
    // not be started.
    EXPECT_TRUE(fs::status(Executable()).permissions() == (fs::perms::owner_all | fs::perms::group_read |
                                                          fs::perms::group_exec | fs::perms::others_read |
                                                          fs::perms::others_exec));
    EXPECT_EQ(OptEntries(), std::vector<std::string>{"ostrel-sendral"}) << "the old tree is gone";
    EXPECT_FALSE(FileExists(Staging()));
    // Installing at quit leaves the program closed. Only installAvailableUpdate, used in the patch
    // test, asks for a relaunch.
    EXPECT_TRUE(relaunched_.empty());
    updater_->installUpdateAtQuit();  // nothing prepared any more
    EXPECT_EQ(TreeFiles(tree_).size(), 2u);
}

// Runs the failures one after another on the same tree and server. The two request counts and the
// flags tell at which stage each one stopped: before the feed, after the feed, or after the
// installer was fetched.
TEST_F(ProgramUpdateTest, EveryFailureAnswersNoEndsTheCheckAndLeavesTheProgramAsItWas) {
    struct Case {
        const char* name;
        // Called inside the loop, after the request counts are noted, and not when the table is
        // built. Changes to keys_ or to the scripted answers therefore take effect case by case.
        std::function<void()> arrange;
        // Was the installer fetched (its size or signature then failed)?
        bool downloaded;
        bool outside = false;
        // Was the download refused before anything was fetched?
        bool refused = false;
    };
    const std::vector<Case> cases = {
        {"an older version", [&] { ServeFeed(Manifest("3.4.0")); }, false},
        {"a bad manifest signature",
         [&] {
             Json::Value manifest = Manifest("3.6.0");
             // Changed after signing and deliberately not signed again, so the signature no longer
             // fits the text.
             manifest["version"] = "3.7.0";
             ServeFeed(manifest);
         },
         false},
        {"signed with another key",
         [&] {
             // The updater was built with the earlier public key, so this manifest is signed by a
             // stranger. MakeUpdater at the end of the loop takes over the new pair, and the cases
             // that follow are signed with a key the updater knows.
             keys_ = ostrel::test::MakeBundleKeys();
             ServeFeed(Manifest("3.6.0"));
         },
         false},
        {"a feed that cannot be read", [&] { server_.Script(kFeedPath, {404, "missing", "text/html"}); }, false},
        {"a tampered installer",
         [&] {
             ServeFeed(Manifest("3.6.0"));
             std::string bytes = ReadWholeFile(full_);
             // Flips one bit in the middle of the zip. The length still equals the listed size, so
             // a size check alone would let it pass.
             bytes[bytes.size() / 2] ^= 0x20;
             // Must come after Manifest, which has just scripted the intact zip at this path.
             server_.Script("/installers/OstrelSendral-3.6.0.zip", {200, bytes, "application/zip"});
         },
         true},
        {"an installer longer than listed, without end",
         [&] {
             // The manifest lists the true size. The answer never ends, so the download has to be
             // cut off on the program's side, or the wait for the check would run out.
             ServeFeed(Manifest("3.6.0"));
             server_.Script("/installers/OstrelSendral-3.6.0.zip",
                            ostrel::test::ScriptedAnswer::Endless(ReadWholeFile(full_)));
         },
         true},
        {"an installer at an address the test switch does not allow",
         [&] { ServeFeed(Manifest("3.6.0", {}, LocalhostUrl("/installers"))); }, false, false, true},
        {"a wrong size",
         [&] {
             Json::Value manifest = Manifest("3.6.0");
             // One byte less than the real file. Resign makes the manifest valid again, which
             // leaves the size as the only thing that is wrong.
             manifest["fullInstaller"]["fileSize"] = Json::UInt64(fs::file_size(full_) - 1);
             Resign(manifest);
             ServeFeed(manifest);
         },
         true},
        {"an installer that holds no program",
         [&] {
             const std::string program = full_;
             // This zip is listed and signed correctly, so size and signature both hold. It fails
             // because there is no bin/ostrel-sendral inside.
             full_ = MakeZip("OstrelSendral-3.6.0-empty.zip", {ZipFile("share/ostrel-sendral/new.txt", "new")});
             ServeFeed(Manifest("3.6.0"));
             // Put back at once, because later uses of full_ mean the installer that does hold the
             // program.
             full_ = program;
         },
         true},
        {"an unwritable install tree",
         [&] {
             ServeFeed(Manifest("3.6.0"));
             // Whoever runs the tests, the tree must not be theirs to replace.
             if (::geteuid() == 0) {
                 // Permission bits do not hold root back, so for root the tree is given to another
                 // owner instead.
                 ASSERT_EQ(::chown(tree_.c_str(), 65534, 65534), 0);
             } else {
                 // Without write permission on opt, no entry in it can be renamed, added or
                 // removed, and so the tree cannot be exchanged.
                 fs::permissions(dir_.file("opt"), fs::perms::owner_read | fs::perms::owner_exec);
             }
         },
         false,
         true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The server counts over the whole test, so each case is measured as a difference from
        // here.
        const std::size_t installerRequests = AllInstallerRequests();
        const std::size_t feedRequests = server_.RequestsTo(kFeedPath).size();
        testCase.arrange();
        RunCheckNeedingNewerProgram();
        EXPECT_FALSE(platform_->ShellUpdateReady());
        EXPECT_FALSE(updateManager_->isReadyToInstall());
        // A download counts as failed both when the fetched file is rejected and when its address
        // is refused unfetched. A rejected feed or tree does not count as a failed download.
        EXPECT_EQ(updateManager_->didDownloadFail(), testCase.downloaded || testCase.refused);
        EXPECT_EQ(updateManager_->isOutsideApplications(), testCase.outside);
        EXPECT_EQ(AllInstallerRequests() - installerRequests, testCase.downloaded ? 1u : 0u);
        EXPECT_EQ(server_.RequestsTo(kFeedPath).size() - feedRequests, testCase.outside ? 0u : 1u)
            << "a tree it cannot replace is known before the feed is read";
        // Quitting after a failure must find nothing prepared, so the tree below is still the old
        // one.
        updater_->installUpdateAtQuit();
        EXPECT_EQ(TreeFiles(tree_), kOldTree);
        EXPECT_FALSE(FileExists(Staging() + "/tree"));
        EXPECT_FALSE(FileExists(Staging() + "/installer.zip"));
        // Back to a tree that may be replaced, and a fresh manager.
        fs::permissions(dir_.file("opt"), fs::perms::owner_all);
        if (::geteuid() == 0) {
            // The next case needs a tree that belongs to the user running the tests.
            ASSERT_EQ(::chown(tree_.c_str(), 0, 0), 0);
        }
        // Flags such as didDownloadFail would otherwise carry over to the next case, and the
        // updater would not know a key pair replaced by this one.
        MakeUpdater();
    }
}

// Uses the direct request, without the platform part. With a patch listed for the running version
// the full installer must stay unfetched.
TEST_F(ProgramUpdateTest, APatchForTheRunningVersionIsLaidOverItsTreeAndInstallingAtOnceRelaunches) {
    ServeFeed(Manifest("3.6.0", {patch_}));
    std::vector<bool> answers;
    Request(answers);
    ASSERT_TRUE(WaitForAnswers(answers, 1));
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(InstallerRequests(patch_), 1u);
    EXPECT_EQ(InstallerRequests(full_), 0u);

    updateManager_->installAvailableUpdate();
    // The program and patched.txt come from the patch and old.txt from the running tree. new.txt
    // is missing because the full installer was not used.
    EXPECT_EQ(TreeFiles(tree_), (std::map<std::string, std::string>{
                                    {"bin/ostrel-sendral", kNewProgram},
                                    {"share/ostrel-sendral/old.txt", "old"},
                                    {"share/ostrel-sendral/patched.txt", "patched"}}));
    // The path is compared in canonical form, as the temporary folder may itself be reached
    // through symbolic links.
    EXPECT_EQ(relaunched_, std::vector<std::string>{fs::canonical(Executable()).string()});
    EXPECT_EQ(OptEntries(), std::vector<std::string>{"ostrel-sendral"});
}

TEST_F(ProgramUpdateTest, ARequestWhileTheUpdaterIsBusyIsAnsweredNoAndTheFirstOneStillYes) {
    ServeFeed(Manifest("3.6.0"));
    ostrel::test::ScriptedAnswer held{200, ReadWholeFile(full_), "application/zip"};
    // The server keeps this answer back until Release, so the updater stays busy for as long as
    // the test needs.
    held.hold = true;
    server_.Script("/installers/OstrelSendral-3.6.0.zip", held);
    std::vector<bool> first;
    Request(first);
    // Waits until the installer has been asked for. Before that the updater could still be reading
    // the feed, and isDownloading might not hold yet.
    ASSERT_TRUE(WaitUntil([this] { return InstallerRequests(full_) == 1; }));
    ASSERT_TRUE(updateManager_->isDownloading());

    std::vector<bool> second;
    Request(second);
    // The no comes within the call, while the first request has still not been answered.
    EXPECT_EQ(second, std::vector<bool>{false});
    server_.Release();
    ASSERT_TRUE(WaitForAnswers(first, 1));
    EXPECT_EQ(first, std::vector<bool>{true});
    // Looked at again after the first attempt has succeeded: its yes must not reach the second
    // caller as well.
    EXPECT_EQ(second, std::vector<bool>{false});
    EXPECT_EQ(server_.RequestsTo(kFeedPath).size(), 1u);
}

TEST_F(ProgramUpdateTest, OnlyHttpsFeedsOutsideTheTestSwitch) {
    // Replaces the updater from SetUp by one without the loopback exception. The feed's plain http
    // address is then refused before a request goes out.
    MakeUpdater(false);
    ServeFeed(Manifest("3.6.0"));
    std::vector<bool> answers;
    Request(answers);
    ASSERT_TRUE(WaitForAnswers(answers, 1));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(server_.RequestsTo(kFeedPath).empty());
}

// Error code 0 means the tree may be replaced. The other codes separate a program that is not
// inside the tree from a tree that must not be touched.
TEST_F(ProgramUpdateTest, OnlyTheProgramsOwnTreeMayBeReplaced) {
    const kit::InstallTreeCheck ours = kit::CheckInstallTree(tree_, Executable());
    EXPECT_EQ(ours.errorCode, 0) << ours.description;
    EXPECT_EQ(ours.relativeExecutable, "bin/ostrel-sendral");
    // A shared prefix, a program elsewhere, no tree at all.
    fs::create_directories(dir_.file("usr/local/bin"));
    WriteWholeFile(dir_.file("usr/local/bin/ostrel-sendral"), kOldProgram);
    // The executable does lie inside this folder and the test may write to it, yet a shared prefix
    // is refused, since replacing it would take other programs along.
    EXPECT_EQ(kit::CheckInstallTree(dir_.file("usr/local"), dir_.file("usr/local/bin/ostrel-sendral")).errorCode,
              kit::kShellUpdateInstallTreeNotWritable);
    EXPECT_EQ(kit::CheckInstallTree(tree_, dir_.file("usr/local/bin/ostrel-sendral")).errorCode,
              kit::kShellUpdateNotInInstallTree);
    EXPECT_EQ(kit::CheckInstallTree("", Executable()).errorCode, kit::kShellUpdateNotInInstallTree);
    // The bin folder holds the executable directly, but it is only a part of the install tree and
    // is refused as a tree.
    EXPECT_EQ(kit::CheckInstallTree(tree_ + "/bin", Executable()).errorCode,
              kit::kShellUpdateInstallTreeNotWritable);
    // Inside means whole path components: "<tree>-old" is not in "<tree>".
    fs::create_directories(tree_ + "-old/bin");
    WriteWholeFile(tree_ + "-old/bin/ostrel-sendral", kOldProgram);
    EXPECT_EQ(kit::CheckInstallTree(tree_, tree_ + "-old/bin/ostrel-sendral").errorCode,
              kit::kShellUpdateNotInInstallTree);

    // The start-up call makes the kit's updater and hands the manager to the
    // update services, keeping what the delegate set there before.
    previousHost_ = SetUpdateServicesHost({nullptr, [] { return std::string("editor.idxar"); }, nullptr});
    // The shared updater belongs to the whole process. It is kept here and installed again below,
    // so that later tests do not meet the one made by this call.
    const std::shared_ptr<kit::ShellUpdater> previousUpdater = kit::ShellUpdater::shared();
    const std::shared_ptr<MacUpdateManager> manager =
        ConfigureProgramUpdates(ProgramInstallationOf(Executable()), [](const std::string&) {});
    const UpdateServicesHost host = CurrentUpdateServicesHost();
    EXPECT_EQ(host.updateManager(), manager);
    EXPECT_EQ(host.internalEditingArchivePath(), "editor.idxar");
    EXPECT_NE(kit::ShellUpdater::shared(), previousUpdater);
    EXPECT_FALSE(kit::ShellUpdater::shared()->automaticallyChecksForUpdates());
    EXPECT_TRUE(kit::ShellUpdater::shared()->automaticallyDownloadsUpdates());
    kit::ShellUpdater::install(previousUpdater);
    // A program in the build folder lies in no install tree.
    const ProgramInstallation running = RunningProgramInstallation();
    // /proc/self/exe links to the binary that is running, here the test program itself.
    EXPECT_EQ(running.executablePath, fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(running.installTree, "");
}

// The tree is judged from where the executable lies, whatever prefix the
// build was configured with: the README's own install may update itself,
// shared prefixes and the build folder may not.
TEST_F(ProgramUpdateTest, TheInstallTreeIsWhereTheExecutableLies) {
    // The check takes two steps: ProgramInstallationOf derives the tree from the executable's
    // path, then CheckInstallTree decides whether it may be replaced.
    struct Case {
        std::string executable;  // relative to the test's folder
        std::string tree;        // what the program takes for its tree
        int errorCode;
    };
    // An executable in a bin folder gets that folder's parent as its tree, so
    // usr/local/bin/ostrel-sendral gives usr/local, which is then refused as shared.
    // build/ostrel-sendral has no bin folder above it and gets an empty tree.
    const Case cases[] = {
        {"home/.local/opt/ostrel-sendral/bin/ostrel-sendral", "home/.local/opt/ostrel-sendral", 0},
        {"usr/local/bin/ostrel-sendral", "usr/local", kit::kShellUpdateInstallTreeNotWritable},
        {"build/ostrel-sendral", "", kit::kShellUpdateNotInInstallTree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        const std::string executable = dir_.file(c.executable);
        fs::create_directories(fs::path(executable).parent_path());
        WriteWholeFile(executable, kOldProgram);
        ::chmod(executable.c_str(), 0755);
        const ProgramInstallation installation = ProgramInstallationOf(executable);
        // An empty tree is compared as it is and not joined to the test's folder.
        EXPECT_EQ(installation.installTree, c.tree.empty() ? "" : dir_.file(c.tree));
        EXPECT_EQ(installation.executablePath, executable);
        const kit::InstallTreeCheck check = kit::CheckInstallTree(installation.installTree, executable);
        EXPECT_EQ(check.errorCode, c.errorCode) << check.description;
    }
}

TEST(ProgramRelaunchTest, TheEndOfTheProgramStartsTheRequestedOneWithTheSameArguments) {
    // A successful relaunch replaces the calling process, so it has to happen in a child while the
    // test program goes on and looks at the exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Passed on unchanged to the new program, these make /bin/sh exit with 7, a status that
        // the child's own exit with 1 cannot be mistaken for.
        char* arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 7"), nullptr};
        RelaunchProgramIfRequested(arguments);  // none requested: goes on
        RequestProgramRelaunch("/bin/sh");
        // Does not come back when the relaunch works. If it does, the child leaves through _exit,
        // which skips the exit handlers inherited from the test program.
        RelaunchProgramIfRequested(arguments);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked first, because WEXITSTATUS means something only for a child that exited normally and
    // was not ended by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
