// The welcome page's data (recent files, custom templates, examples) and
// the extraction of an example for opening.
#include "App/MacAppDelegate.h"

#include <json/json.h>

#include "App/MacAppServices.h"
#include "App/MacDocumentController.h"
#include "Bridges/IndexedArchiverBridge.h"
#include "Bridges/TemplateManagerBridge.h"
#include "Foundation/FileManagerExtensions.h"
#include "Foundation/PathComponents.h"
#include "Util/JsonUtils.h"
#include "Util/SafeFiles.h"
#include "WebBridge/MessagePayloads.h"

namespace {

constexpr char kSamplesBlock[] = "samples";

// A piece of the welcome data as valid JSON: an empty or unreadable piece is
// an empty list, so the page always gets an object it can read.
std::string ValidJson(const std::string& text) {
    const std::optional<Json::Value> value = JsonParse(text);
    return value ? CompactJsonText(*value) : std::string("[]");
}

std::string AbbreviatedWithTilde(const std::string& path) {
    const std::optional<std::string> home = HomeFolderPath();
    if (home && *home != "/" && (path == *home || path.rfind(*home + "/", 0) == 0)) {
        std::string abbreviated(1, '~');
        abbreviated.append(path, home->size(), std::string::npos);
        return abbreviated;
    }
    return path;
}

}  // namespace

std::string MacAppDelegate::recentVeradures() {
    Json::Value recent(Json::arrayValue);
    for (const std::string& path : documentController_->recentDocumentURLs()) {
        Json::Value entry(Json::objectValue);
        entry["fullPath"] = path;
        entry["displayPath"] = AbbreviatedWithTilde(DeletingLastPathComponent(path));
        entry["name"] = DeletingPathExtension(LastPathComponent(path));
        recent.append(entry);
    }
    return CompactJsonText(recent);
}

std::string MacAppDelegate::customTemplates() {
    return templateManager_ ? ToStdString(templateManager_->templatesIndexJson()) : std::string();
}

std::string MacAppDelegate::exampleFiles() {
    if (!services_->editorVersionSupportsNewSampleFormat()) {
        return internalSamplesV31ArchiveUrl_ ? IndexedArchiverBridge::listFilesInArchiveAsJson(*internalSamplesV31ArchiveUrl_)
                                             : std::string();
    }
    if (!internalSamplesArchiveUrl_) return {};
    if (!services_->editorVersionSupportsCategorySampleFormat()) {
        return IndexedArchiverBridge::listFilesInArchiveAsJson(*internalSamplesArchiveUrl_, {"Example", "Starter"});
    }
    return IndexedArchiverBridge::listFilesInArchiveAsJson(*internalSamplesArchiveUrl_);
}

std::string MacAppDelegate::allWelcomeData() {
    return "{\"recentFiles\": " + ValidJson(recentVeradures()) + ", \"customTemplates\": " +
           ValidJson(customTemplates()) + ", \"exampleFiles\": " + ValidJson(exampleFiles()) + "}";
}

std::optional<std::string> MacAppDelegate::extractExampleFileWithName(const std::string& name) {
    if (!IsSafePathComponent(name)) return std::nullopt;
    const std::optional<std::string>& archive = services_->editorVersionSupportsNewSampleFormat()
                                                    ? internalSamplesArchiveUrl_
                                                    : internalSamplesV31ArchiveUrl_;
    if (!archive) return std::nullopt;
    // Only a name the archive lists as an example is taken.
    bool listed = false;
    for (const Json::Value& entry : IndexedArchiverBridge::listFilesInArchive(*archive)) {
        if (JsonGetString(entry, "blockIdentifier") == kSamplesBlock && JsonGetString(entry, "fileIdentifier") == name) {
            listed = true;
            break;
        }
    }
    const std::optional<std::string> target = exampleDocumentsCacheUrlForExampleName(name);
    if (!listed || !target) return std::nullopt;
    // The extraction writes beside the target and renames only once the
    // member was found and written whole.
    if (!IndexedArchiverBridge::extractFile(name, kSamplesBlock, *archive, *target)) return std::nullopt;
    return target;
}
