/*
 * Keeps a folder of template files together with an index of them, held in memory and mirrored to
 * disk. Construction loads the index or rebuilds it from the files. Saving and importing write the
 * template file first and then replace its entry through AddTemplateToIndex, while deleting drops
 * the entry before the file. TemplateWithNameExists answers from memory, whereas
 * TemplatesIndexJson reads the file again on each call.
 */
#include "Templates/TemplateManager.h"

#include <optional>

#include "Platform/OVFileSystemDelegate.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"

namespace {

constexpr const char* kTemplateExtension = "ostrelTpl";

// A detail member taken as text: strings as they are, other scalars in
// jsoncpp's text form; arrays and objects keep the default.
std::optional<std::string> DetailText(const Json::Value& value) {
    if (value.isString()) {
        return value.asString();
    }
    if (value.isBool() || value.isNumeric()) {
        return value.asString();
    }
    // A null member also ends here, so it keeps the default instead of becoming an empty text.
    return std::nullopt;
}

Json::Value MakeEntry(const std::string& name, const Json::Value& details) {
    Json::Value entry(Json::objectValue);
    // RemoveFromIndex and TemplateWithNameExists find an entry by this label. It comes from the
    // file name, so nothing in the template's own details can change it.
    entry["label"] = name;
    entry["name"] = name;
    entry["id"] = name;
    entry["category"] = "custom";
    entry["icon"] = "custom";
    entry["creator"] = "Anonymous";
    entry["description"] = "";
    for (const char* key : {"category", "icon", "creator", "description"}) {
        if (const Json::Value* member = JsonFind(details, key)) {
            if (std::optional<std::string> text = DetailText(*member)) {
                entry[key] = *text;
            }
        }
    }
    return entry;
}

}  // namespace

TemplateManager::TemplateManager(const std::string& templateDirectory)
    : templateDirectory_(templateDirectory), indexPath_(templateDirectory + "/index.json"), index_(Json::nullValue) {
    // After this index_ is an array, either the one read or a rebuilt one. A rebuild lists the
    // folder, so gFileSystemDelegate must be set before a TemplateManager is constructed.
    LoadIndex();
}

void TemplateManager::LoadIndex() {
    // A link in the index's place reads as a damaged index.
    const std::optional<std::string> text = ReadFileContentsNoLink(indexPath_);
    // Stays empty both when the file could not be read and when its text does not parse; either
    // way the index is rebuilt.
    std::optional<Json::Value> parsed;
    if (text) {
        parsed = JsonParse(*text);
    }
    // A damaged index is rebuilt from the template files rather than kept:
    // otherwise the page would go on showing the damaged text.
    if (!parsed || !parsed->isArray()) {
        RebuildIndex();
        return;
    }
    index_ = std::move(*parsed);
}

void TemplateManager::RebuildIndex() {
    index_ = Json::Value(Json::arrayValue);
    for (const std::string& path : gFileSystemDelegate->listFilesWithExtensions(templateDirectory_, {kTemplateExtension})) {
        // Only the folder's own files are templates: a link is never followed.
        if (KindAt(path) == PathKind::File) {
            AddTemplateToIndex(path, false);
        }
    }
    WriteIndex();
}

void TemplateManager::AddTemplateToIndex(const std::string& templatePath, bool write) {
    const std::string name = GetFileNameWithoutExtension(templatePath);
    // Removing first makes this a replacement when the name is already listed.
    RemoveFromIndex(name, false);
    const std::optional<std::string> text = ReadFileContentsNoLink(templatePath);
    std::optional<Json::Value> parsed;
    if (text) {
        parsed = JsonParse(*text);
    }
    if (parsed) {
        index_.append(MakeEntry(name, JsonGetObject(*parsed, "templateDetails")));
    }
    // Written also when the template was left out, so that the file matches
    // the index in memory, which lost the old entry.
    if (write) {
        WriteIndex();
    }
}

void TemplateManager::RemoveFromIndex(const std::string& name, bool write) {
    // Entries to keep are copied in their old order, and every entry with this label is dropped,
    // duplicates included. An index that is not an array becomes an empty array.
    Json::Value kept(Json::arrayValue);
    if (index_.isArray()) {
        for (const Json::Value& entry : index_) {
            if (JsonGetString(entry, "label") != name) {
                kept.append(entry);
            }
        }
    }
    index_ = std::move(kept);
    if (write) {
        WriteIndex();
    }
}

void TemplateManager::WriteIndex() { WriteFileAtomically(indexPath_, JsonWriteStyled(index_)); }

std::string TemplateManager::TemplatesIndexJson() {
    return ReadFileContentsNoLink(indexPath_).value_or(std::string());
}

bool TemplateManager::TemplateWithNameExists(const std::string& name) const {
    if (!index_.isArray()) {
        return false;
    }
    for (const Json::Value& entry : index_) {
        const Json::Value* label = JsonFind(entry, "label");
        // The index may come from disk with a label of another type, and asString would throw on
        // an array or object.
        if (label != nullptr && label->isString() && label->asString() == name) {
            return true;
        }
    }
    return false;
}

std::string TemplateManager::TemplateForName(const std::string& name) {
    if (!IsSafePathComponent(name)) {
        return {};
    }
    return ReadFileContentsNoLink(TemplatePath(name)).value_or(std::string());
}

bool TemplateManager::SaveTemplateForName(const std::string& name, const std::string& json) {
    if (!IsSafePathComponent(name)) {
        return false;
    }
    const std::string path = TemplatePath(name);
    // The file comes before the index, so a failed write leaves the old entry as it was.
    if (!WriteFileAtomically(path, json)) {
        return false;
    }
    // The result speaks for the file alone: text that does not parse is stored and gives true, but
    // gets no entry.
    AddTemplateToIndex(path, true);
    return true;
}

bool TemplateManager::ImportTemplateFromPath(const std::string& sourcePath) {
    const std::string name = GetFileNameWithoutExtension(sourcePath);
    if (!IsSafePathComponent(name)) {
        return false;
    }
    const std::string destination = TemplatePath(name);
    // An import never replaces a template of the same name.
    if (gFileSystemDelegate->fileExists(destination) || !ReplaceFileAtomically(destination, sourcePath)) {
        return false;
    }
    // Indexed from the copy in the folder, so the entry describes the text that TemplateForName
    // will read.
    AddTemplateToIndex(destination, true);
    return true;
}

bool TemplateManager::DeleteTemplateWithName(const std::string& name) {
    if (!IsSafePathComponent(name)) {
        return false;
    }
    RemoveFromIndex(name, true);
    return gFileSystemDelegate->removeFile(TemplatePath(name));
}

bool TemplateManager::ExportTemplateWithName(const std::string& name, const std::string& destinationPath) {
    if (!IsSafePathComponent(name)) {
        return false;
    }
    const std::optional<HeldFile> held = HeldFile::Open(TemplatePath(name), HeldFile::Links::Refuse);
    // A template that is a link or cannot be opened gives false before the destination is touched.
    return held && ReplaceFileAtomically(destinationPath, held->Path());
}

// Checks nothing itself; the methods here pass a name that IsSafePathComponent has accepted.
// "Letter" becomes "Letter.ostrelTpl" in the template folder.
std::string TemplateManager::TemplatePath(const std::string& name) const {
    return JoinPath(templateDirectory_, name + "." + kTemplateExtension);
}
