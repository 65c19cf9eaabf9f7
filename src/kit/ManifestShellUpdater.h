#pragma once
// The program's own updater. Its feed is an installer manifest signed with
// the program's key, read from an https address (plain http only to
// 127.0.0.1 under the test switch). A manifest that verifies and names a
// newer "version" is an update: the patch from the running version when the
// manifest lists one, else the full installer, is downloaded into a private
// folder (0700) under the application-support "Cache" folder, never past the
// size the manifest lists; its size and signature are checked, and only then
// is it unpacked with the file-system service's safe unzip into a complete
// new install tree (a patch over a copy of the running one). That tree
// replaces the program's install tree at quit, or at once, after which the
// new program is started.
//
// Nothing downloaded is unpacked, let alone run, before the manifest's
// signature and the file's size and signature have been checked.
//
// Events reach the delegate on the main queue; the feed and the download run
// on the HTTP client's and the file-system service's threads, checking and
// unpacking on a thread of the updater's own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <json/json.h>

#include "kit/ShellUpdater.h"

struct OVHttpResponse;

namespace kit {

class ManifestShellUpdater : public ShellUpdater, public std::enable_shared_from_this<ManifestShellUpdater> {
public:
    // Starts the program at executablePath anew, once this one has made way.
    using Relauncher = std::function<void(const std::string& executablePath)>;

    struct Configuration {
        // The folder the program is installed in, and its running executable
        // inside it.
        std::string installTree;
        std::string executablePath;
        // The running program's version: the feed's "version" must be newer.
        std::string currentVersion;
        // What the manifest and its files are signed with: standard Base64 of
        // 32 bytes. Without it nothing verifies.
        std::string publicKeyBase64;
        // Where updates are prepared; "" is "ProgramUpdate" in the
        // application-support "Cache" folder.
        std::string stagingFolder;
        bool allowLoopbackHttp = false;
        Relauncher relaunch;
    };

    // What an earlier run left in the staging folder goes.
    explicit ManifestShellUpdater(Configuration configuration);
    ~ManifestShellUpdater() override;

    bool updateInProgress() const override { return inProgress_; }
    void checkForUpdatesInBackground() override;
    void installUpdateAtQuit() override;

    // The file at path has the size and the signature the manifest lists for
    // the patch from fromVersion, or for the full installer when fromVersion
    // is "".
    static bool VerifyDownloadedFile(const Json::Value& manifest, const std::string& path,
                                     const std::string& fromVersion, const std::string& publicKeyBase64);

private:
    std::string StagingFolder() const;
    void FeedArrived(std::uint64_t generation, const OVHttpResponse& response);
    void DownloadArrived(std::uint64_t generation);
    void Verified(std::uint64_t generation, bool ok);
    void Prepared(std::uint64_t generation, bool ok);
    void Abort(int code, const std::string& description);
    void FailDownload(const std::string& description);
    void ReadyToInstall();
    // Runs job on the updater's thread and then(result) on the main queue,
    // unless the attempt has ended by then.
    void RunOnWorker(std::function<bool()> job, void (ManifestShellUpdater::*then)(std::uint64_t, bool));
    // Ends the attempt under way: its requests are cancelled, its thread
    // joined, and whatever it would still report is dropped.
    void StopAttempt();
    bool InstallPrepared(bool relaunch);

    const Configuration config_;
    std::atomic<bool> inProgress_{false};

    // The rest is the main thread's.
    std::uint64_t generation_ = 0;
    std::string feedRequestId_;
    std::string downloadRequestId_;
    std::thread worker_;
    // The attempt under way.
    struct Attempt {
        Json::Value manifest;
        ShellUpdateItem item;
        // The version a patch is from; "" for the full installer.
        std::string patchFrom;
        std::string downloadPath;
        std::string tree;
        std::string relativeExecutable;
    } attempt_;
    // The prepared update: a complete tree of this version waits in the
    // staging folder; "" when none does.
    std::string preparedVersion_;
};

}  // namespace kit
