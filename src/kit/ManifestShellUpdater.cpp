/*
 * Runs an update as a chain of callbacks: checkForUpdatesInBackground fetches the feed,
 * FeedArrived picks a patch or the full installer and downloads it, DownloadArrived and Verified
 * have it checked and unpacked on the worker thread, and Prepared offers the result to the
 * delegate. attempt_ carries the data from step to step, and generation_ tells a late callback
 * whether its attempt still stands. A finished tree is remembered in preparedVersion_, which
 * InstallPrepared uses up when it swaps the tree in. Failures on the way end in Abort or
 * FailDownload, which free inProgress_ for the next check.
 */
#include "kit/ManifestShellUpdater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/OVFileSystemDelegate.h"
#include "Update/AccountServerRequests.h"
#include "Update/FileSignatures.h"
#include "Update/OVHttpManager.h"
#include "Update/ServiceUrls.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "kit/Log.h"
#include "kit/MainQueue.h"
#include "kit/ProgramInstallTree.h"

namespace kit {

namespace {

constexpr char kStagingName[] = "ProgramUpdate";
// In the staging folder: the tree being made, and the one made.
constexpr char kNewTreeName[] = "new-tree";
constexpr char kPreparedTreeName[] = "tree";

struct FileEntry {
    std::string url;
    std::uint64_t size = 0;
};

// A manifest's file entry with an address, a size and a signature.
std::optional<FileEntry> ReadEntry(const Json::Value* entry) {
    if (entry == nullptr) return std::nullopt;
    const std::optional<std::string> url = JsonFindString(*entry, "downloadUrl");
    const Json::Value* size = JsonFind(*entry, "fileSize");
    // A negative or fractional size, such as -5 or 1.5, fails isUInt64 and makes the entry
    // unusable. The signature need only be present here; the verifying functions are handed the
    // whole manifest.
    if (!url || url->empty() || size == nullptr || !size->isUInt64() || !JsonFindString(*entry, "updateSignature")) {
        return std::nullopt;
    }
    return FileEntry{*url, size->asUInt64()};
}

// An empty fromVersion selects the full installer; "2.0" selects the member "2.0" of
// patchFromVersion. The result points into manifest, or is null when nothing is listed, which
// ReadEntry accepts.
const Json::Value* ListedEntry(const Json::Value& manifest, const std::string& fromVersion) {
    if (fromVersion.empty()) return JsonFind(manifest, "fullInstaller");
    const Json::Value* patches = JsonFind(manifest, "patchFromVersion");
    return patches != nullptr ? JsonFind(*patches, fromVersion) : nullptr;
}

// True when nothing is left at path, so a missing file counts as success. lstat also sees a
// dangling link, which stat would report as absent.
bool RemoveIfPresent(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 || gFileSystemDelegate->removeFile(path);
}

// Unpacks the checked zip into a complete tree (a patch over a copy of the
// running tree) beside it, and makes that the prepared tree only when it
// holds the program. The zip goes either way.
bool PrepareTree(const std::string& staging, const std::string& zip, bool isPatch, const std::string& liveTree,
                 const std::string& relativeExecutable) {
    const std::string made = staging + "/" + kNewTreeName;
    const std::string prepared = staging + "/" + kPreparedTreeName;
    // Both names must be free: mkdir fails on an existing folder, and rename fails onto a folder
    // that still has contents. From here on the first failure skips the remaining steps.
    bool ok = RemoveIfPresent(made) && RemoveIfPresent(prepared);
    ok = ok && (isPatch ? gFileSystemDelegate->copyFile(liveTree, made) : ::mkdir(made.c_str(), 0755) == 0);
    ok = ok && gFileSystemDelegate->unzipFile(zip, made) && HoldsProgram(made, relativeExecutable);
    // Both names lie in the staging folder, so the rename is a single step and the prepared name
    // never stands for a half-unpacked tree.
    ok = ok && ::rename(made.c_str(), prepared.c_str()) == 0;
    RemoveIfPresent(zip);
    if (!ok) RemoveIfPresent(made);
    return ok;
}

}  // namespace

ManifestShellUpdater::ManifestShellUpdater(Configuration configuration) : config_(std::move(configuration)) {
    // A prepared update is only known to the run that prepared it.
    const std::string staging = StagingFolder();
    if (!staging.empty()) RemoveIfPresent(staging);
}

// Joins the worker, since destroying a std::thread that is still joinable ends the process.
ManifestShellUpdater::~ManifestShellUpdater() { StopAttempt(); }

// Returns "" when no folder is configured and no cache folder is to be had; FeedArrived then
// refuses to download.
std::string ManifestShellUpdater::StagingFolder() const {
    if (!config_.stagingFolder.empty()) return config_.stagingFolder;
    const std::string cache = gFileSystemDelegate->appSupportSubfolderPath("Cache");
    return cache.empty() ? std::string() : cache + "/" + kStagingName;
}

void ManifestShellUpdater::checkForUpdatesInBackground() {
    // The exchange tests and sets in one step, so a check asked for while another is under way
    // returns without disturbing it.
    if (inProgress_.exchange(true)) return;
    const std::uint64_t generation = ++generation_;
    const std::shared_ptr<ShellUpdaterDelegate> target = delegate();
    if (!target) {
        inProgress_ = false;
        return;
    }
    const std::string feed = target->feedUrlString();
    // There is no prompt to show: the updater checks only when asked.
    target->shouldPromptForPermissionToCheck();

    // Checked before any request goes out, so nothing is fetched for a tree that could not be
    // replaced afterwards.
    const InstallTreeCheck check = CheckInstallTree(config_.installTree, config_.executablePath);
    if (check.errorCode != 0) return Abort(check.errorCode, check.description);
    attempt_ = Attempt{};
    attempt_.tree = check.tree;
    attempt_.relativeExecutable = check.relativeExecutable;
    if (!IsAllowedServiceUrl(feed, config_.allowLoopbackHttp)) {
        return Abort(kShellUpdateFeedUnreadable, "the feed's address is not an https address");
    }
    OVHttpRequest request;
    request.url = feed;
    request.headers["User-Agent"] = kUserAgent;
    // The request holds only a weak pointer, so it neither keeps the updater alive nor calls one
    // that is gone. The answer is posted to the main queue because generation_ and attempt_ belong
    // to the main thread.
    std::weak_ptr<ManifestShellUpdater> weak = weak_from_this();
    feedRequestId_ = gHttpManager->Send(request, [weak, generation](const OVHttpResponse& response) {
        MainQueue::shared()->post([weak, generation, response] {
            if (auto self = weak.lock()) self->FeedArrived(generation, response);
        });
    });
}

void ManifestShellUpdater::FeedArrived(std::uint64_t generation, const OVHttpResponse& response) {
    // An answer to an ended attempt is dropped without touching inProgress_, which may by now
    // belong to a newer one.
    if (generation != generation_) return;
    feedRequestId_.clear();
    const std::shared_ptr<ShellUpdaterDelegate> target = delegate();
    // Code 0 ends the attempt without an error report.
    if (!target) return Abort(0, {});
    if (response.statusCode != 200) {
        return Abort(kShellUpdateFeedUnreadable,
                     "the feed could not be read (status " + std::to_string(response.statusCode) + ")");
    }
    target->didFinishLoadingFeed();
    std::optional<Json::Value> manifest = JsonParse(response.body);
    // The signature is checked before any field is read, so the version, addresses and sizes used
    // below are all signed ones.
    if (!manifest || !manifest->isObject() || !VerifyManifest(*manifest, config_.publicKeyBase64)) {
        return Abort(kShellUpdateFeedInvalid, "the feed is not a manifest signed with the program's key");
    }
    const std::string version = JsonGetString(*manifest, "version");
    // An equal or older version is no update: with "2.1" running, a correctly signed manifest for
    // "2.0" cannot bring a downgrade.
    if (version.empty() || CompareVersions(version, config_.currentVersion) <= 0) {
        // The maker offers nothing newer: what an earlier check prepared goes too.
        if (!preparedVersion_.empty()) RemoveIfPresent(StagingFolder() + "/" + kPreparedTreeName);
        preparedVersion_.clear();
        target->didNotFindUpdate();
        return Abort(kShellUpdateNoUpdate, "the feed offers no newer version");
    }
    // The full installer must be listed even when a patch is chosen, because its size is the one
    // the delegate is told.
    const std::optional<FileEntry> full = ReadEntry(JsonFind(*manifest, "fullInstaller"));
    if (!full) return Abort(kShellUpdateFeedInvalid, "the feed lists no usable full installer");
    const std::optional<FileEntry> patch = ReadEntry(ListedEntry(*manifest, config_.currentVersion));
    const FileEntry& chosen = patch ? *patch : *full;

    // Safe to move now: version and the entries hold their own copies. The worker verifies the
    // download against this same manifest.
    attempt_.manifest = std::move(*manifest);
    // An empty patchFrom marks a full installer, both for VerifyDownloadedFile and for the choice
    // between an empty folder and a copied tree.
    attempt_.patchFrom = patch ? config_.currentVersion : std::string();
    attempt_.item.displayVersion = version;
    attempt_.item.fileUrl = chosen.url;
    // contentLength is signed, so larger sizes are capped: a listed 18446744073709551615 becomes
    // 9223372036854775807 instead of turning negative.
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    attempt_.item.contentLength = static_cast<std::int64_t>(std::min(full->size, kLargest));
    target->didFindValidUpdate(attempt_.item);

    // An earlier check already prepared this version, so it is offered again without a download,
    // even when automatic downloads are off.
    if (preparedVersion_ == version) return ReadyToInstall();
    if (!automaticallyDownloadsUpdates()) return Abort(kShellUpdateDownloadsOff, "automatic downloads are off");
    if (!IsAllowedServiceUrl(chosen.url, config_.allowLoopbackHttp)) {
        return FailDownload("the installer's address is not an https address");
    }
    const std::string staging = StagingFolder();
    if (staging.empty() || !MakePrivateFolder(staging)) return FailDownload("no private folder to download into");
    attempt_.downloadPath = staging + (patch ? "/patch.zip" : "/installer.zip");
    // DownloadArrived takes the file's existence as the sign of success, so a leftover under this
    // name could pass for the new download.
    if (!RemoveIfPresent(attempt_.downloadPath)) return FailDownload("an earlier download is in the way");

    target->willDownloadUpdate(attempt_.item, chosen.url);
    std::weak_ptr<ManifestShellUpdater> weak = weak_from_this();
    // Never more than the signed manifest lists: a longer installer ends as it passes that size.
    const std::vector<std::string> ids =
        gFileSystemDelegate->downloadFiles({{chosen.url, attempt_.downloadPath, chosen.size}}, [weak, generation] {
            if (auto self = weak.lock()) self->DownloadArrived(generation);
        });
    downloadRequestId_ = ids.empty() ? std::string() : ids.front();
}

void ManifestShellUpdater::DownloadArrived(std::uint64_t generation) {
    if (generation != generation_) return;
    downloadRequestId_.clear();
    if (!gFileSystemDelegate->fileExists(attempt_.downloadPath)) return FailDownload("the download did not arrive");
    // The job gets copies of what it needs, so the worker thread never reads attempt_ while the
    // main thread may change it.
    RunOnWorker(
        [manifest = attempt_.manifest, path = attempt_.downloadPath, from = attempt_.patchFrom,
         key = config_.publicKeyBase64] { return VerifyDownloadedFile(manifest, path, from, key); },
        &ManifestShellUpdater::Verified);
}

// The generation goes unused because RunOnWorker has already compared it before calling.
void ManifestShellUpdater::Verified(std::uint64_t, bool ok) {
    const std::shared_ptr<ShellUpdaterDelegate> target = delegate();
    if (!ok) {
        RemoveIfPresent(attempt_.downloadPath);
        return FailDownload("the download's size or signature is not the one the feed lists");
    }
    if (!target) return Abort(0, {});
    target->didDownloadUpdate(attempt_.item);
    target->willExtractUpdate(attempt_.item);
    // The tree made now replaces any prepared before.
    preparedVersion_.clear();
    // preparedVersion_ had to be cleared before this starts: PrepareTree deletes the old prepared
    // tree first, and a failure after that must not leave its version on record.
    RunOnWorker(
        [staging = StagingFolder(), zip = attempt_.downloadPath, isPatch = !attempt_.patchFrom.empty(),
         tree = attempt_.tree, executable = attempt_.relativeExecutable] {
            return PrepareTree(staging, zip, isPatch, tree, executable);
        },
        &ManifestShellUpdater::Prepared);
}

void ManifestShellUpdater::Prepared(std::uint64_t, bool ok) {
    if (!ok) return Abort(kShellUpdateUnpackFailed, "the installer does not unpack into a complete program");
    // Set before the delegate hears of it, because InstallPrepared does nothing while this is
    // empty.
    preparedVersion_ = attempt_.item.displayVersion;
    if (const std::shared_ptr<ShellUpdaterDelegate> target = delegate()) target->didExtractUpdate(attempt_.item);
    ReadyToInstall();
}

void ManifestShellUpdater::ReadyToInstall() {
    // Cleared even without a delegate: the prepared tree stays on record, and installUpdateAtQuit
    // can still install it.
    inProgress_ = false;
    const std::shared_ptr<ShellUpdaterDelegate> target = delegate();
    if (!target) return;
    // Calling the handler installs at once and relaunches, whereas installUpdateAtQuit installs
    // without starting the program again.
    target->willInstallUpdateOnQuit(attempt_.item, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->InstallPrepared(true);
    });
}

void ManifestShellUpdater::Abort(int code, const std::string& description) {
    // Cleared before the delegate is told, so that a new check started from its callback is not
    // turned away.
    inProgress_ = false;
    const std::shared_ptr<ShellUpdaterDelegate> target = delegate();
    if (target && code != 0) target->didAbortWithError({code, description});
}

void ManifestShellUpdater::FailDownload(const std::string& description) {
    inProgress_ = false;
    if (const std::shared_ptr<ShellUpdaterDelegate> target = delegate()) {
        target->failedToDownloadUpdate(attempt_.item, {kShellUpdateDownloadFailed, description});
    }
}

void ManifestShellUpdater::RunOnWorker(std::function<bool()> job,
                                       void (ManifestShellUpdater::*then)(std::uint64_t, bool)) {
    // The thread before has handed its answer over and is ending.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([job = std::move(job), then, weak = weak_from_this(), generation = generation_] {
        const bool ok = job();
        MainQueue::shared()->post([then, weak, generation, ok] {
            auto self = weak.lock();
            // Compared on the main queue, not on the worker, because generation_ is not atomic and
            // StopAttempt may have raised it after the job finished.
            if (self && generation == self->generation_) (self.get()->*then)(generation, ok);
        });
    });
}

void ManifestShellUpdater::StopAttempt() {
    // Raised first, so that callbacks already queued, which cancelling cannot call back, find
    // themselves out of date.
    ++generation_;
    if (!feedRequestId_.empty()) gHttpManager->CancelRequest(feedRequestId_);
    if (!downloadRequestId_.empty()) gFileSystemDelegate->cancelDownload({downloadRequestId_});
    feedRequestId_.clear();
    downloadRequestId_.clear();
    // Waits for a running job to finish. A quit during unpacking therefore installs nothing, as
    // Prepared is dropped; a quit during a download still installs a tree prepared earlier.
    if (worker_.joinable()) worker_.join();
    inProgress_ = false;
}

void ManifestShellUpdater::installUpdateAtQuit() { InstallPrepared(false); }

bool ManifestShellUpdater::InstallPrepared(bool relaunch) {
    // Must come first: it ensures the worker is no longer writing in the staging folder while the
    // tree is moved out of it.
    StopAttempt();
    if (preparedVersion_.empty()) return false;
    // Taking the version allows one try per prepared tree: after the delegate's handler has
    // installed it, installUpdateAtQuit finds "" and returns.
    const std::string version = std::exchange(preparedVersion_, std::string());
    const std::string prepared = StagingFolder() + "/" + kPreparedTreeName;
    // Asked afresh: the tree may have changed hands since the update was prepared.
    const InstallTreeCheck check = CheckInstallTree(config_.installTree, config_.executablePath);
    const bool installed = check.errorCode == 0 && HoldsProgram(prepared, check.relativeExecutable) &&
                           ReplaceInstallTree(prepared, check.tree);
    // Goes whether or not the install worked, so after a failure a later check downloads and
    // prepares afresh.
    RemoveIfPresent(StagingFolder());
    Log(installed ? "Installed the program update " + version : "Could not install the program update " + version);
    if (installed && relaunch && config_.relaunch) config_.relaunch(check.tree + "/" + check.relativeExecutable);
    return installed;
}

bool ManifestShellUpdater::VerifyDownloadedFile(const Json::Value& manifest, const std::string& path,
                                                const std::string& fromVersion, const std::string& publicKeyBase64) {
    const std::optional<FileEntry> listed = ReadEntry(ListedEntry(manifest, fromVersion));
    struct stat status {};
    // lstat does not follow links, so a link in the file's place is refused, and the size is
    // compared before the signature is checked.
    if (!listed || ::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != listed->size) {
        return false;
    }
    return fromVersion.empty() ? VerifyFullInstallerFile(manifest, path, publicKeyBase64)
                               : VerifyPatchFile(manifest, path, fromVersion, publicKeyBase64);
}

}  // namespace kit
