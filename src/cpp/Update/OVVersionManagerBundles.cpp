// The update manager's web-application bundles: download into the cache
// folder, verification, pending records, installation and removal, and the
// release notes that come with them.
#include <unistd.h>

#include <utility>
#include <vector>

#include "Platform/OVFileSystemDelegate.h"
#include "Platform/OVNotificationDelegate.h"
#include "Platform/OVUserPreferenceDelegate.h"
#include "Update/OVVersionManager.h"
#include "Update/ServiceUrls.h"
#include "Update/UpdateKinds.h"
#include "Update/UpdateNotificationNames.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"

namespace {

// Takes a bundle from its link to its place as the installed web application. A download goes into
// the cache folder, and only a bundle that passes verification gets a pending record, which lets
// it survive until the next launch or InstallUpdate. Installing means moving the record's values
// into the preferences and deleting the record; the bundle file itself stays where it is. The
// steps that change records and installed bundles are meant to run under stateMutex, and the
// completions finish by asking whether the whole check is over.
constexpr char kDownloadFailedText[] = "An error occurred downloading the latest update. Please try again later.";

// Removes a file, never a folder: a name that came from outside can then
// reach nothing but the one file it names in the cache folder.
bool RemoveCacheFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool HasControlByte(const std::string& name) {
    // Read as unsigned because a plain char may be signed: a UTF-8 byte such as 0xC3 would then be
    // negative and count as a control byte.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

bool OVVersionManager::IsUsableBundleFileName(const std::string& name) {
    if (!IsSafePathComponent(name) || HasControlByte(name)) return false;
    // Both kinds are compared whichever one is downloaded, as they share the folder: an editor
    // link naming the reader's record would otherwise overwrite it.
    for (const UpdateKind* kind : {&kEditorKind, &kReaderKind}) {
        if (name == kind->pendingRecordName || name == kind->releaseNotesName) return false;
    }
    return true;
}

std::string OVVersionManager::BundleFileNameFromLink(const std::string& downloadLink) {
    // The query is cut before decoding, so an encoded question mark stays in the name, and the
    // name is taken after decoding, so an encoded slash still separates.
    // "/files/editor-5.2.0.zip?x=1" gives "editor-5.2.0.zip", and "a%2Fb.zip" gives "b.zip".
    const std::string name = GetFileName(UrlDecode(StripQueryString(downloadLink)));
    return IsUsableBundleFileName(name) ? name : std::string();
}

std::string OVVersionManager::CacheFolderPath() { return gFileSystemDelegate->appSupportSubfolderPath("Cache"); }

// Passes a missing folder on as an empty path, so that a bare file name is never used relative to
// the working directory. RemoveCacheFile ignores an empty path.
std::string OVVersionManager::CachePath(const std::string& name) {
    const std::string folder = CacheFolderPath();
    return folder.empty() ? std::string() : JoinPath(folder, name);
}

std::string OVVersionManager::PendingRecordPath(bool isReader) {
    return CachePath(KindFor(isReader).pendingRecordName);
}

std::string OVVersionManager::ReleaseNotesPath(bool isReader) { return CachePath(KindFor(isReader).releaseNotesName); }

// The stored name is checked again on every read, so a changed preference cannot point out of the
// cache folder or at one of its own files.
std::string OVVersionManager::InstalledBundlePath(bool isReader) {
    const std::string name = gUserPreferenceDelegate->GetString(KindFor(isReader).launchKey);
    return IsUsableBundleFileName(name) ? CachePath(name) : std::string();
}

bool OVVersionManager::DownloadJsUpdate(const std::string& downloadLink, const std::string& version,
                                        const std::string& minShellVersion, const std::string& releaseNotesUrl,
                                        const std::string& signature, std::int64_t fileVersion, bool isReader) {
    const std::string fileName = BundleFileNameFromLink(downloadLink);
    const bool loopback = LoopbackHttpAllowed();
    if (fileName.empty() || !IsAllowedServiceUrl(downloadLink, loopback)) return false;
    const std::string bundlePath = CachePath(fileName);
    const std::string notesPath = ReleaseNotesPath(isReader);
    if (bundlePath.empty() || notesPath.empty()) return false;

    DownloadingFlag(isReader) = true;
    std::vector<DownloadFileItem> items{{downloadLink, bundlePath, limits_.bundleBytes}};
    if (!releaseNotesUrl.empty() && IsAllowedServiceUrl(releaseNotesUrl, loopback)) {
        items.emplace_back(releaseNotesUrl, notesPath, limits_.releaseNotesBytes);
    }
    for (const DownloadFileItem& item : items) {
        if (gFileSystemDelegate->fileExists(item.destinationPath)) RemoveCacheFile(item.destinationPath);
    }
    Json::Value record(Json::objectValue);
    record["fileVersion"] = Json::Int64(fileVersion);
    record["filename"] = fileName;
    record["requiredShell"] = minShellVersion;
    record["signature"] = signature;
    record["version"] = version;
    gFileSystemDelegate->downloadFiles(items, [this, bundlePath, fileName, record, isReader] {
        CompleteBundleDownload(bundlePath, fileName, record, isReader);
    });
    return true;
}

void OVVersionManager::CompleteBundleDownload(const std::string& bundlePath, const std::string& fileName,
                                              const Json::Value& record, bool isReader) {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (VerifyDownloadedBundle(bundlePath, JsonGetString(record, "signature"))) {
        RemovePendingDownload(isReader, fileName);
        WriteFileAtomically(PendingRecordPath(isReader), JsonWriteCompact(record));
        ReadyFlag(isReader) = true;
    } else {
        RemoveCacheFile(bundlePath);
        ReadyFlag(isReader) = false;
        if (userInitiatedCheck) PostUpdateMessage(kDownloadFailedText);
    }
    DownloadingFlag(isReader) = false;
    FinishUpdateActivityLocked();
}

bool OVVersionManager::DownloadReleaseNotesOnly(const std::string& releaseNotesUrl, bool isReader) {
    const std::string notesPath = ReleaseNotesPath(isReader);
    if (releaseNotesUrl.empty() || notesPath.empty() || !IsAllowedServiceUrl(releaseNotesUrl, LoopbackHttpAllowed())) {
        return false;
    }
    ++releaseNotesDownloading;
    if (gFileSystemDelegate->fileExists(notesPath)) RemoveCacheFile(notesPath);
    gFileSystemDelegate->downloadFiles({{releaseNotesUrl, notesPath, limits_.releaseNotesBytes}}, [this] {
        std::lock_guard<std::mutex> lock(stateMutex);
        --releaseNotesDownloading;
        FinishUpdateActivityLocked();
    });
    return true;
}

bool OVVersionManager::VerifyDownloadedBundle(const std::string& path, const std::string& signature) {
    return !path.empty() && !signature.empty() && gFileSystemDelegate->fileExists(path) &&
           VerifyFileNameSignature(path, bundleKey_);
}

// Without a readable record nothing is removed, since no file name is known. A record whose name
// may not be used loses only the record itself.
void OVVersionManager::RemovePendingDownload(bool isReader, const std::string& keepFileName) {
    const std::string recordPath = PendingRecordPath(isReader);
    bool ok = false;
    const std::string text = recordPath.empty() ? std::string() : gFileSystemDelegate->readTextFile(recordPath, ok);
    const std::optional<Json::Value> record = ok ? JsonParse(text) : std::nullopt;
    if (!record) return;
    const std::string name = JsonGetString(*record, "filename");
    // The named file is the one that was just downloaded, so deleting it would destroy the new
    // bundle.
    if (name == keepFileName) return;
    if (IsUsableBundleFileName(name)) RemoveCacheFile(JoinPath(GetDirectoryPath(recordPath), name));
    RemoveCacheFile(recordPath);
}

void OVVersionManager::RemoveDownloadedBundle(bool isReader) {
    // The path comes from launchKey, so it has to be worked out before the keys are removed. An
    // unusable stored name gives an empty path, and then only the keys go.
    const std::string installed = InstalledBundlePath(isReader);
    if (!installed.empty() && gFileSystemDelegate->fileExists(installed)) RemoveCacheFile(installed);
    const UpdateKind& kind = KindFor(isReader);
    for (const char* key : {kind.launchKey, kind.authKey, kind.versionKey, kind.minShellKey}) {
        gUserPreferenceDelegate->RemoveValue(key);
    }
}

void OVVersionManager::ApplyPendingJsUpdatesAndValidate() {
    // Held from before the first check goes out, so that its reply waits
    // until the bundles found at launch are in place.
    std::lock_guard<std::mutex> lock(stateMutex);
    ApplyPendingJsUpdatesAndValidateLocked();
}

// The caller holds stateMutex, which is not recursive; InstallUpdate therefore calls this and not
// the public method. Pending bundles are installed before the obsolete ones are dropped, so that a
// bundle just installed is measured against the program too.
void OVVersionManager::ApplyPendingJsUpdatesAndValidateLocked() {
    StartPeriodicCheck();
    ApplyPendingJsUpdate(true);
    ApplyPendingJsUpdate(false);
    DropObsoleteBundle(true);
    DropObsoleteBundle(false);
    // Covers a launch after a program update, when there may be no pending bundle to bring the
    // notes. If ApplyPendingJsUpdate has loaded them, LoadReleaseNotes has already cleared
    // showNotesAfterLaunch.
    if (gUserPreferenceDelegate->GetBool("showNotesAfterLaunch") ||
        gUserPreferenceDelegate->GetBool("readonlyFileVersion")) {
        LoadReleaseNotes();
        gUserPreferenceDelegate->SetBool(false, "showNotesAfterLaunch");
        gUserPreferenceDelegate->RemoveValue("readonlyFileVersion");
    }
}

// Installs the pending bundle, or discards it and falls back to checking the installed one. Either
// way no record is left to be tried again at the next launch.
void OVVersionManager::ApplyPendingJsUpdate(bool isReader) {
    const UpdateKind& kind = KindFor(isReader);
    const std::string recordPath = PendingRecordPath(isReader);
    auto giveUp = [&](const std::string& bundlePath) {
        RemoveCacheFile(bundlePath);
        RemoveCacheFile(recordPath);
        ValidateInstalledBundle(isReader);
        ReadyFlag(isReader) = false;
    };
    if (recordPath.empty() || !gFileSystemDelegate->fileExists(recordPath)) {
        ValidateInstalledBundle(isReader);
        ReadyFlag(isReader) = false;
        return;
    }
    bool ok = false;
    const std::string text = gFileSystemDelegate->readTextFile(recordPath, ok);
    const std::optional<Json::Value> record = ok ? JsonParse(text) : std::nullopt;
    const std::string fileName = record ? JsonGetString(*record, "filename") : std::string();
    if (!record || !record->isObject() || !IsUsableBundleFileName(fileName)) {
        // The name may not be used, so no path is built from it and only the record is deleted.
        giveUp({});
        return;
    }
    const std::string version = JsonGetString(*record, "version");
    const std::string requiredShell = JsonGetString(*record, "requiredShell");
    const std::string signature = JsonGetString(*record, "signature");
    const std::string bundlePath = CachePath(fileName);
    // A record that requires program 5.1.0 is given up while 5.0.0 runs; had the program update
    // been installed first, the same record would pass here.
    if (CompareVersions(requiredShell, shell_.shellVersion) > 0 || !VerifyDownloadedBundle(bundlePath, signature)) {
        giveUp(bundlePath);
        return;
    }

    const std::string previous = gUserPreferenceDelegate->GetString(kind.launchKey);
    // When the new bundle has the same name, it has already replaced the old file, and removing
    // "the previous one" would delete it.
    if (!previous.empty() && previous != fileName && IsUsableBundleFileName(previous)) {
        const std::string previousPath = CachePath(previous);
        if (gFileSystemDelegate->fileExists(previousPath)) RemoveCacheFile(previousPath);
    }
    gUserPreferenceDelegate->SetString(fileName, kind.launchKey);
    gUserPreferenceDelegate->SetString(signature, kind.authKey);
    gUserPreferenceDelegate->SetString(version, kind.versionKey);
    gUserPreferenceDelegate->SetString(requiredShell, kind.minShellKey);
    // Removed last: if the process ends among the lines above, the record is still there and the
    // next launch repeats the installation.
    RemoveCacheFile(recordPath);
    ReadyFlag(isReader) = false;
    LoadReleaseNotes();
}

// True also when nothing is installed, as there is then nothing to put right; false means that a
// bundle or its keys were removed.
bool OVVersionManager::ValidateInstalledBundle(bool isReader) {
    const UpdateKind& kind = KindFor(isReader);
    const std::string installed = InstalledBundlePath(isReader);
    if (installed.empty()) {
        // A recorded name that may not be used installs nothing: forget it.
        if (!gUserPreferenceDelegate->GetString(kind.launchKey).empty()) {
            RemoveDownloadedBundle(isReader);
            return false;
        }
        return true;
    }
    if (VerifyDownloadedBundle(installed, gUserPreferenceDelegate->GetString(kind.authKey))) return true;
    RemoveDownloadedBundle(isReader);
    return false;
}

void OVVersionManager::DropObsoleteBundle(bool isReader) {
    const std::string installed = isReader ? CurrentReaderVersion() : CurrentEditorVersion();
    const std::string& shell = shell_.shellVersion;
    // With program 5.2.0 and bundle 5.1.0 the bundle goes, and equal versions count as obsolete
    // too, since the program's own copy is then as new.
    if (!installed.empty() && CompareVersions(shell, installed) >= 0) RemoveDownloadedBundle(isReader);
    // The opposite case: a bundle that needs 5.3.0 cannot stay under program 5.2.0, for example
    // after a return to an older program.
    if (CompareVersions(shell, gUserPreferenceDelegate->GetString(KindFor(isReader).minShellKey)) < 0) {
        RemoveDownloadedBundle(isReader);
    }
}

void OVVersionManager::LoadReleaseNotes() {
    bool ok = false;
    std::string html;
    for (bool isReader : {true, false}) {
        const std::string path = ReleaseNotesPath(isReader);
        if (path.empty() || !gFileSystemDelegate->fileExists(path)) continue;
        // Notes longer than a download of them may be are not read at all.
        if (gFileSystemDelegate->fileSize(path) > limits_.releaseNotesBytes) continue;
        html = gFileSystemDelegate->readTextFile(path, ok);
        if (ok) break;
    }
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        releaseNotesHtml_ = ok ? html : std::string();
    }
    releaseNotesRead = false;
    releaseNotesLoaded = ok;
    gUserPreferenceDelegate->SetBool(false, "showNotesAfterLaunch");
    if (ok) PostReleaseNotesChanged();
}

// The program update goes first. Pending bundles keep their records in that case and are taken up
// at the next launch, when the newer program may satisfy their required version. With nothing
// ready the call has no effect.
void OVVersionManager::InstallUpdate() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (IsShellUpdateReadyToInstall()) {
        gUserPreferenceDelegate->SetBool(true, "showNotesAfterLaunch");
        InstallShellUpdate();
    } else if (IsJavascriptUpdateReady()) {
        ApplyPendingJsUpdatesAndValidateLocked();
        PostJavascriptUpdated();
    }
}

bool OVVersionManager::HasDownloadedEditor() {
    const std::string path = InstalledBundlePath(false);
    // The preference can outlast the file, so a recorded name alone does not count.
    return !path.empty() && gFileSystemDelegate->fileExists(path);
}
