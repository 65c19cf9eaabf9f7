// What the page asks of the window's files: attachments chosen and opened,
// links chosen, opened and rewritten between their absolute and relative
// forms, custom templates, backups, and a new or abandoned veradure.
//
// Names from a document are never trusted as paths: an attachment is
// opened only when it was extracted as a file inside the window's cache
// folder, and a link opens through the desktop only when opening it runs no
// program.
#include "App/MacDocument.h"

#include <cctype>
#include <filesystem>
#include <sys/stat.h>

#include "App/PageRequests.h"
#include "App/DocumentSurroundings.h"
#include "App/DocumentTypes.h"
#include "App/LinkOpening.h"
#include "App/MacAppServices.h"
#include "Bridges/AutoBackupManagerBridge.h"
#include "Bridges/TemplateManagerBridge.h"
#include "Bridges/VeradureArchiverBridge.h"
#include "Foundation/Base64Maker.h"
#include "Foundation/FileManagerExtensions.h"
#include "Foundation/PathComponents.h"
#include "Util/JsonUtils.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"
#include "WebBridge/MessageNames.h"
#include "WebBridge/MessagePayloads.h"
#include "WebBridge/PreferenceKeys.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"

namespace {

const std::vector<std::string> kImageTypes = {"png", "jpg", "gif", "jpeg", "tiff", "bmp"};
// Links reach the page in two forms: this prefix followed by the absolute path as plain text, or
// the relative prefix followed by the relative path in Base64. Code that builds or parses one must
// keep that difference.
constexpr char kLocalPrefix[] = "local://";
constexpr char kRelativePrefix[] = "relative://";
constexpr char kMissingLinkedFile[] = "Unabled to open file: file does not exist";
constexpr char kLinksNotRelative[] = "One or more links could not be converted to relative paths.";

// A regular file (not a link) whose real path lies inside the folder.
bool IsFileInsideFolder(const std::string& path, const std::string& folder) {
    // lstat looks at the entry itself, so a symbolic link fails S_ISREG even when its target is a
    // regular file. A missing path makes lstat return non-zero and also gives false.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && RealPathInsideFolder(path, folder);
}

std::string WithoutEvery(std::string text, const std::string& piece) {
    ReplaceAll(text, piece, "");
    return text;
}

std::string RelativeLink(const std::string& relativePath) {
    return kRelativePrefix + ToStdString(Base64Maker::encodeString(relativePath));
}

TemplateManagerBridge* Templates(const std::shared_ptr<DocumentSurroundings>& around) {
    return around ? around->templateManager() : nullptr;
}

AutoBackupManagerBridge* Backups(const std::shared_ptr<DocumentSurroundings>& around) {
    return around ? around->backupManager() : nullptr;
}

}  // namespace

// ---- Attachments

namespace {

// Shared by the attachment and image requests, which differ only in panel and answering message.
// The identifier is copied into the callback because the page's text may be gone when the panel
// answers. The answer is kept as a view, so its characters must outlive the panel; both callers
// pass message constants.
void BrowseToAdd(MacDocument& document, std::weak_ptr<MacDocument> weak, const std::optional<std::string>& attachmentId,
                 MacDocument::FilePanel panel, std::string_view answer) {
    document.runOpenPanel(
        panel, OnLiveWindow(std::move(weak), [attachmentId, answer](MacDocument& self, const std::vector<std::string>& paths) {
            // Without a chosen file the page gets no answer at all.
            if (paths.empty()) return;
            const std::string& path = paths.front();
                         const std::string name = LastPathComponent(path);
                         // The identifier names the member and, when it is
                         // opened, a folder of the cache: one safe name only.
                         VeradureArchiverBridge* archiver = self.veradureArchiver();
                         // The order matters: the optional is tested before it is dereferenced,
                         // and the identifier is checked before the archiver sees it. Failure of
                         // any test, or of the add itself, is only logged, and nothing is sent to
                         // the page.
                         if (!attachmentId || !IsSafePathComponent(*attachmentId) || archiver == nullptr ||
                             !archiver->addAttachmentWithFileIdentifier(*attachmentId, name, path)) {
                             kit::Log("Error: could not add attachment to file: filepath = " + path);
                             return;
                         }
                         Json::Value data(Json::objectValue);
                         // Asked for only after the add succeeded. The page is given the embedded
                         // path, not the place on disk the file came from, and gets its own
                         // identifier back to match the answer to its request.
                         data["path"] = archiver->embeddedPathForAttachment(*attachmentId);
                         data["name"] = name;
                         data["id"] = *attachmentId;
                         SendToPage(self, answer, Base64JsonPayload(data));
                     }));
}

}  // namespace

void MacDocument::webAppBrowseToAddAttachmentWithAttachmentId(const Text& attachmentId) {
    BrowseToAdd(*this, weakSelf(), attachmentId, FilePanel::AddAttachment, OutgoingMessage::kAddAttachmentBrowseResult);
}

void MacDocument::webAppBrowseToAddImageWithAttachmentId(const Text& attachmentId) {
    BrowseToAdd(*this, weakSelf(), attachmentId, FilePanel::AddImage, OutgoingMessage::kAddImageBrowseResult);
}

void MacDocument::webAppOpenAttachmentWithId(const Text& attachmentId) {
    const std::string cache = temporaryCacheUrl();
    // The identifier becomes part of a path under the cache folder, so it has to be a single safe
    // name before extraction starts. An empty cache path stops here too, as there would be no
    // folder to confine the file to.
    if (!attachmentId || !IsSafePathComponent(*attachmentId) || cache.empty() || !veradureArchiver_) return;
    const std::string path = veradureArchiver_->extractAttachmentToCacheFolder(*attachmentId, cache);
    if (path.empty()) return;
    // Only a file written inside the cache folder is handed on.
    if (!IsFileInsideFolder(path, cache)) {
        kit::Log("Refused to open an attachment that was not extracted into the window's cache folder");
        return;
    }
    OpenFileOnDesktop(path);
}

// ---- Links

std::optional<std::string> MacDocument::absolutePathToRelativePath(const std::string& path) const {
    // A document without a file URL has no folder to be relative to.
    if (!fileURL()) return std::nullopt;
    const std::filesystem::path folder = std::filesystem::path(DeletingLastPathComponent(*fileURL())).lexically_normal();
    // Both paths are normalised and compared as text, so the disk is not touched and symbolic
    // links are not resolved. With the document in /docs/work, /docs/img/a.png becomes
    // "../img/a.png".
    const std::filesystem::path relative = std::filesystem::path(path).lexically_normal().lexically_relative(folder);
    // lexically_relative returns an empty path when no relative form exists, for instance when one
    // path is absolute and the other is not.
    if (relative.empty()) return std::nullopt;
    return relative.string();
}

void MacDocument::webAppBrowseToAddLink() {
    webAppBrowseToAddLinkForMessage(OutgoingMessage::kAddLinkBrowseResult, {});
}

void MacDocument::webAppBrowseToAddImageLink() {
    webAppBrowseToAddLinkForMessage(OutgoingMessage::kAddImageLinkBrowseResult, kImageTypes);
}

void MacDocument::webAppBrowseToAddLinkForMessage(std::string_view message, const std::vector<std::string>& fileTypes) {
    // The link panels differ only in the types they allow.
    const FilePanel panel = fileTypes.empty() ? FilePanel::AddLink : FilePanel::AddImageLink;
    // As in BrowseToAdd, the message is captured as a view and must outlive the panel; the two
    // callers above pass constants.
    runOpenPanel(panel, OnLiveWindow(weakSelf(), [message](MacDocument& self, const std::vector<std::string>& paths) {
                             if (paths.empty()) return;
                             const std::string& path = paths.front();
                             Json::Value data(Json::objectValue);
                             // The setting is read when the panel answers, not when it opens, so a
                             // change made in between counts.
                             data["path"] = self.storeRelativePaths_
                                                ? RelativeLink(self.absolutePathToRelativePath(path).value_or(""))
                                                : kLocalPrefix + path;
                             data["name"] = LastPathComponent(path);
                             SendToPage(self, message, Base64JsonPayload(data));
                         }));
}

// Sorts the text into three cases. Local and relative links are turned into a file path that must
// exist, or an alert is shown. Anything else is handed to the desktop as an address or a path and
// returns early, without the existence check.
void MacDocument::webAppOpenExternalLinkAtPath(const Text& path) {
    if (!path) return;
    std::optional<std::string> file;
    // rfind with position 0 can match only at the start, so a prefix further along does not count.
    if (path->rfind(kLocalPrefix, 0) == 0) {
        file = WithoutEvery(*path, kLocalPrefix);
    } else if (path->rfind(kRelativePrefix, 0) == 0) {
        const PlatformString relative = Base64Maker::decodeString(WithoutEvery(*path, kRelativePrefix));
        // Decoding can fail, and so can finding an absolute path. Either way the file becomes an
        // empty string, which leads to the same alert as a missing file.
        file = relative ? relativePathToAbsolutePath(*relative) : std::nullopt;
        if (!file) file = std::string();
    } else {
        // An address opens by its scheme; a text without one is a file path.
        const std::size_t colon = path->find(':');
        const bool hasScheme = colon != std::string::npos && colon > 0 &&
                               std::isalpha(static_cast<unsigned char>((*path)[0])) &&
                               path->find_first_not_of(
                                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") >= colon;
        if (hasScheme) {
            OpenLinkOnDesktop(*path);
        } else {
            OpenFileOnDesktop(*path);
        }
        return;
    }
    // With an error code, exists returns false on a filesystem error instead of throwing, so an
    // unreadable location is reported as a missing file.
    std::error_code ec;
    if (file->empty() || !std::filesystem::exists(*file, ec)) {
        showAlertWithMessage(kMissingLinkedFile, nullptr);
        return;
    }
    OpenFileOnDesktop(*file);
}

namespace {

// The object of link texts by key the page sends; empty when it is none.
Json::Value LinkObject(const std::optional<std::string>& json) {
    std::optional<Json::Value> value = json ? JsonParse(*json) : std::nullopt;
    // getMemberNames accepts only an object or null, so arrays, plain strings and unparsable text
    // are replaced by an empty object. The converters then loop zero times and still send an empty
    // answer.
    if (!value || !value->isObject()) return Json::Value(Json::objectValue);
    return *value;
}

}  // namespace

void MacDocument::webAppConvertPathsToRelative(const Text& pathsJson) {
    const Json::Value links = LinkObject(pathsJson);
    Json::Value result(Json::objectValue);
    bool failed = false;
    for (const std::string& key : links.getMemberNames()) {
        const Json::Value& value = links[key];
        // The type is tested first because asString throws for objects and arrays.
        if (!value.isString() || value.asString().rfind(kLocalPrefix, 0) != 0) continue;
        const std::optional<std::string> relative = absolutePathToRelativePath(WithoutEvery(value.asString(), kLocalPrefix));
        if (relative) {
            result[key] = RelativeLink(*relative);
        } else {
            // One failure does not stop the loop; it is remembered for a single alert at the end.
            failed = true;
        }
    }
    // Sent before the alert and whether or not something failed, so the page still receives the
    // links that could be converted.
    SendToPage(*this, OutgoingMessage::kConvertLinksToRelativeResult, Base64JsonPayload(result));
    if (failed) showAlertWithMessage(kLinksNotRelative, nullptr);
}

// The inverse of the conversion above, with a quieter failure: a link that cannot be decoded or
// resolved is just absent from the answer, and no alert is shown.
void MacDocument::webAppConvertPathsToAbsolute(const Text& pathsJson) {
    const Json::Value links = LinkObject(pathsJson);
    Json::Value result(Json::objectValue);
    for (const std::string& key : links.getMemberNames()) {
        const Json::Value& value = links[key];
        if (!value.isString() || value.asString().rfind(kRelativePrefix, 0) != 0) continue;
        const PlatformString relative = Base64Maker::decodeString(WithoutEvery(value.asString(), kRelativePrefix));
        const std::optional<std::string> absolute = relative ? relativePathToAbsolutePath(*relative) : std::nullopt;
        if (absolute) result[key] = kLocalPrefix + *absolute;
    }
    SendToPage(*this, OutgoingMessage::kConvertLinksToAbsoluteResult, Base64JsonPayload(result));
}

// ---- Templates

void MacDocument::webAppSaveCustomTemplateData(const Text& json, const Text& name) {
    TemplateManagerBridge* templates = Templates(surroundings());
    if (!templates || !json || !name) return;
    auto save = [json = *json, name = *name](MacDocument& self) {
        if (TemplateManagerBridge* manager = Templates(self.surroundings());
            !manager || !manager->saveTemplateForName(name, json)) {
            kit::Log("Error saving template with name: " + name);
        }
    };
    if (!templates->templateWithNameExists(*name)) {
        save(*this);
        return;
    }
    confirmActionWithMessage("A template named \"" + *name + "\" already exists. Do you wish to overwrite it?",
                             OnLiveWindow(weakSelf(), [save](MacDocument& self, bool overwrite) {
                                 if (overwrite) save(self);
                             }));
}

void MacDocument::webAppRequestCustomTemplateIndex() {
    const std::shared_ptr<DocumentSurroundings> around = surroundings();
    if (TemplateManagerBridge* templates = Templates(around)) {
        const std::string index = ToStdString(templates->templatesIndexJson());
        if (!index.empty()) SendToPage(*this, OutgoingMessage::kCustomTemplateIndex, Base64TextPayload(index));
    }
    if (!isFileLoaded_) {
        if (around) SendToPage(*this, OutgoingMessage::kWelcomeUpdateAll, Base64TextPayload(around->allWelcomeData()));
    }
}

void MacDocument::webAppRequestCustomTemplateData(const Text& name) {
    TemplateManagerBridge* templates = Templates(surroundings());
    if (!templates || !name) return;
    const std::string data = ToStdString(templates->templateForName(*name));
    if (!data.empty()) SendToPage(*this, OutgoingMessage::kCustomTemplateData, Base64TextPayload(data));
}

void MacDocument::webAppDeleteCustomTemplate(const Text& name) {
    TemplateManagerBridge* templates = Templates(surroundings());
    if (templates && name && templates->deleteTemplateWithName(*name)) {
        webAppRequestCustomTemplateIndex();
    } else {
        kit::Log("Error removing template with name: " + name.value_or(""));
    }
}

void MacDocument::webAppImportCustomTemplate() {
    runOpenPanel(FilePanel::ImportTemplate, OnLiveWindow(weakSelf(), [](MacDocument& self, const std::vector<std::string>& paths) {
                             if (paths.empty()) return;
                             const std::string& path = paths.front();
                             TemplateManagerBridge* templates = Templates(self.surroundings());
                             if (templates && templates->importTemplateFromPath(path)) {
                                 self.webAppRequestCustomTemplateIndex();
                             } else {
                                 kit::Log("Error import template at path: " + path);
                             }
                         }));
}

void MacDocument::webAppExportCustomTemplate(const Text& name) {
    if (!name) return;
    const std::weak_ptr<DocumentSurroundings> around = surroundings_;
    runSavePanel(FilePanel::ExportTemplate, *name, {}, [name = *name, around](const std::optional<std::string>& chosen) {
        if (!chosen) return;
        const std::string& path = *chosen;
        TemplateManagerBridge* templates = Templates(around.lock());
        if (!templates || !templates->exportTemplateWithName(name, path)) {
            kit::Log("Error exporting template with name: " + name + " to path: " + path);
        }
    });
}

// ---- Backups

bool MacDocument::webAppRequestBackupData() {
    if (AutoBackupManagerBridge* backups = Backups(surroundings())) {
        SendToPage(*this, OutgoingMessage::kBackupDataResult, Base64TextPayload(ToStdString(backups->getBackupJsonData())));
    }
    return true;
}

bool MacDocument::webAppRestoreBackupForOriginalPath(const Text& originalPath, const Text& backupFile) {
    const std::weak_ptr<DocumentSurroundings> around = surroundings_;
    runSavePanel(FilePanel::RestoreBackup, "", {}, [originalPath, backupFile, around](const std::optional<std::string>& chosen) {
        if (!chosen) return;
        const std::string& path = *chosen;
        AutoBackupManagerBridge* backups = Backups(around.lock());
        if (!backups || !originalPath || !backupFile ||
            !backups->recoverBackupForOriginalPath(*originalPath, *backupFile, path)) {
            kit::Log("Error: could not restore backup file: origPath = " + originalPath.value_or("") +
                     ", backupFile = " + backupFile.value_or("") + ", filepath = " + path);
        }
    });
    return true;
}

bool MacDocument::webAppDeleteAllButLatestBackupForFile(const Text& filePath) {
    if (AutoBackupManagerBridge* backups = Backups(surroundings()); backups && filePath) {
        backups->deleteAllButLatestBackupForFilePath(*filePath);
    }
    return true;
}

bool MacDocument::webAppDeleteAllBackupsForFile(const Text& filePath) {
    if (AutoBackupManagerBridge* backups = Backups(surroundings()); backups && filePath) backups->deleteBackupsForFilePath(*filePath);
    return true;
}

// ---- New veradures

void MacDocument::webAppFileCreated() {
    setFileType(kVeradureArchiveType);
    setIsFileLoaded(true);
    initialVeradureDataSent_ = true;
    if (MacAppServices* services = appServices()) {
        services->sendFileCreatedAnalytics(kit::UserDefaults::standard()->stringForKey(std::string(kAnalyticsUserIdKey)));
    }
}

// Takes the window back to its state before a file was chosen. The order counts: the URL and type
// are cleared before the title controls are updated, and the loaded flag is cleared before the
// index request, which sends the welcome data only when no file is loaded.
bool MacDocument::webAppUpgradeWizardCancelled() {
    setIsFileLoaded(false);
    isFileSelected_ = false;
    initialVeradureDataSent_ = false;
    setFileURL(std::nullopt);
    setFileType(std::string());
    updateWindowTitleControls();
    webAppRequestCustomTemplateIndex();
    return true;
}
