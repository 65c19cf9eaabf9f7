// What the rest of the program asks the update manager: installed versions,
// the file versions they support, the version gates, and the update details
// and release notes that the web application shows. No lock but the texts'.
#include <unistd.h>

#include "Archive/IndexedArchiver.h"
#include "Platform/OVUserPreferenceDelegate.h"
#include "Update/OVVersionManager.h"
#include "Update/UpdateKinds.h"
#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"

namespace {

// The sync, sample and both fetch gates compare against this one value, so changing it moves all
// four together.
constexpr char kNewFormatsVersion[] = "3.2.0";
constexpr char kCategorySamplesVersion[] = "3.3.9";

}  // namespace

// Returns a copy made while textMutex_ is held, so the caller's text stays whole even if another
// thread replaces the member afterwards. A reference would outlive the lock.
std::string OVVersionManager::ReleaseNotesHtml() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return releaseNotesHtml_;
}

// An empty preference means that no editor version is recorded; the shell's own version then
// stands in, and the version gates below compare that one.
std::string OVVersionManager::CurrentEditorVersion() {
    const std::string version = gUserPreferenceDelegate->GetString(kEditorKind.versionKey);
    return version.empty() ? shell_.shellVersion : version;
}

std::string OVVersionManager::CurrentReaderVersion() {
    const std::string version = gUserPreferenceDelegate->GetString(kReaderKind.versionKey);
    return version.empty() ? shell_.shellVersion : version;
}

bool OVVersionManager::AllowEmbeddedEditor() { return true; }

// As AllowEmbeddedEditor answers true, this holds even when nothing has been downloaded.
bool OVVersionManager::HasRunnableEditor() { return HasDownloadedEditor() || AllowEmbeddedEditor(); }

std::string OVVersionManager::ReadBundleAppVersionJson(const std::string& archivePath) {
    if (archivePath.empty()) return {};
    const ArchiveDataBuffer buffer = IndexedArchiver::ReadFile(archivePath, {"webapp", "appVersion.json", ""});
    // An entry without bytes ends as the empty string, which ParseFileVersion turns into file
    // version 0.
    if (buffer.Size() == 0) return {};
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

// 0 is the answer for every failure: empty text, text that does not parse, a root that is no
// object, or no usable fileVersion. So {"fileVersion": 12} gives 12, while [12] gives 0. Callers
// cannot tell these cases from a stored 0.
std::int32_t OVVersionManager::ParseFileVersion(const std::string& jsonText) {
    if (jsonText.empty()) return 0;
    const std::optional<Json::Value> root = JsonParse(jsonText);
    if (!root || !root->isObject()) return 0;
    // A number that is not a whole 32-bit value counts as missing.
    return JsonGetInt(*root, "fileVersion", 0);
}

std::int32_t OVVersionManager::ReadBundleFileVersion(const std::string& archivePath) {
    return ParseFileVersion(ReadBundleAppVersionJson(archivePath));
}

// The internal copy is consulted only when there is no installed path. An installed bundle that
// cannot be read gives 0 and does not fall back to the internal version.
std::int32_t OVVersionManager::CurrentEditorFileVersion() {
    const std::string installed = InstalledBundlePath(false);
    return installed.empty() ? ParseFileVersion(ReadInternalEditorAppVersionJson()) : ReadBundleFileVersion(installed);
}

std::int32_t OVVersionManager::CurrentReaderFileVersion() {
    const std::string installed = InstalledBundlePath(true);
    return installed.empty() ? ParseFileVersion(ReadInternalReaderAppVersionJson()) : ReadBundleFileVersion(installed);
}

// The comparison includes the threshold itself, so 3.2.0 already passes. Without a recorded editor
// version it is the shell version that is measured.
bool OVVersionManager::EditorVersionSupportsNewSyncFormat() {
    return CompareVersions(CurrentEditorVersion(), kNewFormatsVersion) >= 0;
}

bool OVVersionManager::EditorVersionSupportsNewSampleFormat() {
    return CompareVersions(CurrentEditorVersion(), kNewFormatsVersion) >= 0;
}

bool OVVersionManager::EditorVersionSupportsCategorySampleFormat() {
    return CompareVersions(CurrentEditorVersion(), kCategorySamplesVersion) >= 0;
}

bool OVVersionManager::EditorVersionSupportsFetch() {
    return CompareVersions(CurrentEditorVersion(), kNewFormatsVersion) >= 0;
}

// Measured on the reader's own version, so editor and reader can give different answers at the
// same time.
bool OVVersionManager::ReaderVersionSupportsFetch() {
    return CompareVersions(CurrentReaderVersion(), kNewFormatsVersion) >= 0;
}

// Notes once read are not shown again: a window opened later does not bring them back.
bool OVVersionManager::ShouldShowReleaseNotes() {
    return releaseNotesLoaded && !releaseNotesRead && !ReleaseNotesHtml().empty();
}

std::string OVVersionManager::GetReleaseNotesBase64() {
    Json::Value notes(Json::objectValue);
    notes["html"] = ReleaseNotesHtml();
    notes["isNew"] = !releaseNotesRead;
    return Base64EncodeString(JsonWriteCompact(notes));
}

// The flag is set before the change is posted, so a listener that then calls GetReleaseNotesBase64
// gets "isNew" false. Only the files go; the text in memory stays and can still be shown. The
// result of unlink is ignored, since a file that is already gone needs no handling.
void OVVersionManager::MarkReleaseNotesRead() {
    releaseNotesRead = true;
    for (bool isReader : {true, false}) {
        const std::string path = ReleaseNotesPath(isReader);
        if (!path.empty()) ::unlink(path.c_str());
    }
    PostReleaseNotesChanged();
}

std::string OVVersionManager::GetUpdateDetails() {
    // These three flags are read once and reused, so that the fields derived from them agree
    // within one reply even if another thread changes a flag meanwhile.
    const bool editorNeedsShell = editorNeedsShellUpdate;
    const bool readerNeedsShell = readerNeedsShellUpdate;
    const bool shellReady = shellUpdateReady;
    Json::Value details(Json::objectValue);
    details["availableEditor"] = AvailableVersion(false);
    details["availableReader"] = AvailableVersion(true);
    details["currentEditor"] = CurrentEditorVersion();
    details["currentReader"] = CurrentReaderVersion();
    details["currentShell"] = shell_.shellVersion;
    details["isDownloading"] = editorDownloading || readerDownloading || shellCheckRunning;
    // An editor that needs a newer shell is offered only once that shell is ready. With
    // editorNeedsShell true, shellReady false and editorUpdateReady true, this field is false
    // while "updateRequiresShellUpdate" is true. The reader follows the same rule below.
    details["isEditingUpdateAvailable"] = editorNeedsShell ? shellReady : editorUpdateReady.load();
    details["isReadonlyUpdateAvailable"] = readerNeedsShell ? shellReady : readerUpdateReady.load();
    details["showUpdateModal"] = userInitiatedCheck.load();
    details["updateRequiresShellUpdate"] = editorNeedsShell || readerNeedsShell;
    details["useAppStore"] = false;
    return Base64EncodeString(JsonWriteCompact(details));
}

// Takes the two ready flags as they are, without the shell condition that GetUpdateDetails
// applies, so the two can differ.
bool OVVersionManager::ShouldShowUpdateAvailable() { return editorUpdateReady || readerUpdateReady; }

bool OVVersionManager::IsJavascriptUpdateReady() { return IsEditorUpdateReady() || IsReaderUpdateReady(); }
