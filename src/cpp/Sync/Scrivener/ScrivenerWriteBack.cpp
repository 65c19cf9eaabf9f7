/*
 * Writes an edited sync representation back into a Scrivener project. The three update functions
 * lead to UpdateProject, which loads and validates the project file, has applyRepresentation
 * change the document in memory, keeps the old file as a backup, saves, writes the side files and
 * answers with the IDs of created items and a fresh read of the project. BinderRebuildContext
 * carries the shared state: its inverse maps are filled from the updated keywords and settings
 * before the binder is rebuilt, and the created items are taken from it at the end.
 */
#include "Sync/Scrivener/ScrivenerWriteBack.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "Platform/OVFileSystemDelegate.h"
#include "Sync/Scrivener/ScrivenerBinderItem.h"
#include "Sync/Scrivener/ScrivenerBinderRebuild.h"
#include "Sync/Scrivener/ScrivenerProject.h"
#include "Sync/Scrivener/ScrivenerReader.h"
#include "Sync/Scrivener/ScrivenerSettings.h"
#include "Sync/Scrivener/ScrivenerWriteCheck.h"
#include "Util/DateTime.h"
#include "Util/GuidFactory.h"
#include "Util/JsonUtils.h"
#include "Util/PathUtils.h"
#include "Util/SafeFiles.h"
#include "Util/StringUtils.h"

namespace scrivener {

namespace {

const Json::Value kNothing;

Json::Value Failure(const std::string& error) {
    Json::Value result(Json::objectValue);
    result["success"] = false;
    result["error"] = error;
    return result;
}

// Reads a member without adding one and accepts a value that is no object, so lookups can be
// chained over absent parts and end in null. A member that is found is returned as a reference
// into object and lives no longer than it.
const Json::Value& Member(const Json::Value& object, std::string_view key) {
    const Json::Value* member = object.isObject() ? JsonFind(object, key) : nullptr;
    return member != nullptr ? *member : kNothing;
}

// Keeps the project file as it is on disk beside it, through a temporary
// copy renamed into place.
bool KeepPreviousProjectFile(const std::string& folder, const std::string& scrivx) {
    const std::string files = folder + "/Files";
    const std::string backup = files + "/binder.autosave";
    // The containment check comes first, so that no directory is created when the backup path
    // would lead outside the project folder.
    if (!isInsideProjectFolder(folder, backup) || !gFileSystemDelegate->createDirectory(files)) {
        return false;
    }
    return ReplaceFileAtomically(backup, scrivx);
}

// representation is null when the text given was no JSON.
Json::Value UpdateProject(const std::string& projectPath, const Json::Value* representation,
                          const std::string& ignoredIds, const std::string& narrativeFolderId,
                          const std::string& changedContentIds, bool legacy) {
    const std::string scrivx = findScrivxPath(projectPath);
    if (scrivx.empty()) {
        return Failure("Scrivener project does not contain a scrivx file");
    }
    ResultInfo result;
    std::unique_ptr<TWLibrary::TWXmlDocument> document = loadProjectDocumentForWriting(scrivx, result);
    if (!document) {
        return Failure(result.message);
    }
    bool isVersion2 = false;
    if (!validateProjectDocument(document.get(), result, isVersion2)) {
        return Failure(result.message);
    }
    const std::string folder = GetDirectoryPath(scrivx);
    // Tested only after the project was loaded and validated, so a project error is reported in
    // preference to bad JSON.
    if (representation == nullptr) {
        return Failure("Internal error: Invalid JSON found in updateRepresentation");
    }
    BinderRebuildContext context;
    context.folder = folder;
    context.isVersion2 = isVersion2;
    context.ignored = SplitToSet(ignoredIds, ",", true);
    context.changed = SplitToSet(changedContentIds, ",", true);
    context.narrativeFolderId = narrativeFolderId;
    // A failure returns before the backup and the save, so a half-changed document is dropped and
    // not written to the project file.
    if (const std::string failure = applyRepresentation(*document, *representation, context, legacy); !failure.empty()) {
        return Failure(failure);
    }

    // Must run before SaveToFile, since it copies the file on disk: afterwards the backup would
    // hold the new version. If no backup can be kept, nothing is saved.
    if (!KeepPreviousProjectFile(folder, scrivx)) {
        return Failure("The Scrivener project could not be written: its previous version could not be kept as "
                       "Files/binder.autosave");
    }
    if (!document->SaveToFile(scrivx, result)) {
        return Failure(result.message);
    }
    writeSideFiles(context);

    Json::Value answer(Json::objectValue);
    answer["success"] = true;
    Json::Value created(Json::arrayValue);
    for (const auto& [localId, uuid] : context.createdItems) {
        Json::Value pair(Json::objectValue);
        pair["localId"] = localId;
        pair["externalId"] = uuid;
        created.append(std::move(pair));
    }
    answer["localToExternalIds"] = std::move(created);
    // Read back from disk after the save and the side files, so the caller receives what the
    // reader now finds, not an echo of its input.
    answer["externalRep"] = legacy ? buildLegacyProjectRepresentation(folder, nullptr)
                                   : buildProjectRepresentation(folder, nullptr);
    return answer;
}

std::string UpdateProjectText(const std::string& projectPath, const std::string& representationJson,
                              const std::string& ignoredIds, const std::string& narrativeFolderId,
                              const std::string& changedContentIds, bool legacy) {
    const std::optional<Json::Value> representation = JsonParse(representationJson);
    return JsonWriteCompact(UpdateProject(projectPath, representation ? &*representation : nullptr, ignoredIds,
                                          narrativeFolderId, changedContentIds, legacy));
}

}  // namespace

// Returns an empty string on success, otherwise the message for the caller. Keywords and settings
// are updated before their inverse maps are built, and both maps before the rebuild; in another
// order, titles and options new in this write would have no ID to be found.
std::string applyRepresentation(TWLibrary::TWXmlDocument& document, const Json::Value& representation,
                                BinderRebuildContext& context, bool legacy) {
    TWXmlElement* root = document.GetRoot();
    TWXmlElement* binder = root->FindChild("Binder");
    // Both checks run before the first change. If both fail, the message about the representation
    // is returned.
    for (const std::string& failure : {checkRepresentation(representation, legacy), checkBinder(binder)}) {
        if (!failure.empty()) {
            return failure;
        }
    }
    const Json::Value& documents = Member(representation, "documents");

    TWXmlElement* keywords = root->FindOrAddChild("Keywords");
    addMissingKeywords(keywords, documents);
    buildInverseKeywordMap(keywords, context.inverseKeywordMap);

    TWXmlElement* labels = root->FindOrAddChild("LabelSettings");
    TWXmlElement* statuses = root->FindOrAddChild("StatusSettings");
    TWXmlElement* custom = root->FindOrAddChild("CustomMetaDataSettings");
    updateProjectSettings(labels, statuses, custom, Member(representation, "customFields"),
                          Member(representation, "customFieldsOrder"), context.isVersion2);
    context.inverseOptionMap = buildInverseFieldOptionMap(labels, statuses, custom);

    TWXmlElement* trash = trashFolderItem(binder);
    // Measured while the binder still has its old items, so the value covers the IDs already in
    // use.
    context.largestId = context.isVersion2 ? maxBinderItemId(binder) : 0;
    if (legacy) {
        rebuildLegacyBinder(context, binder, trash, documents, Member(representation, "documentTree"));
    } else {
        rebuildBinder(context, binder, trash, documents, Member(representation, "documentSac"));
    }
    // Measured on the rebuilt tree, because that is the depth that would be saved. The document is
    // already changed by then, but the caller returns without saving it.
    if (binderItemDepth(binder) > kMaxBinderDepth) {
        return "The sync representation could not be written: its tree is nested too deeply";
    }

    root->FindOrAddAttribute("ModID")->SetValue(GuidFactory::NewGuidString());
    root->FindOrAddAttribute("Creator")->SetValue("Ostrel Sendral 3");
    root->FindOrAddAttribute("Modified")->SetValue(DateTime::NowString());
    return {};
}

std::string updateRepresentation(const std::string& projectPath, const std::string& representationJson,
                                 const std::string& ignoredIds, const std::string& narrativeFolderId,
                                 const std::string& changedContentIds) {
    return UpdateProjectText(projectPath, representationJson, ignoredIds, narrativeFolderId, changedContentIds, false);
}

Json::Value updateRepresentationValue(const std::string& projectPath, const Json::Value& representation,
                                      const std::string& ignoredIds, const std::string& narrativeFolderId,
                                      const std::string& changedContentIds) {
    return UpdateProject(projectPath, &representation, ignoredIds, narrativeFolderId, changedContentIds, false);
}

// The legacy flag selects the matching check, makes "documentTree" the source of the tree in place
// of "documentSac", and gives the answer the legacy shape.
std::string updateLegacyRepresentation(const std::string& projectPath, const std::string& representationJson,
                                       const std::string& ignoredIds, const std::string& narrativeFolderId,
                                       const std::string& changedContentIds) {
    return UpdateProjectText(projectPath, representationJson, ignoredIds, narrativeFolderId, changedContentIds, true);
}

// A title used by several documents appears once, and the set yields the titles in byte order. A
// document without keywords contributes nothing, as iterating a null value takes no steps.
std::set<std::string> collectKeywordTitles(const Json::Value& documents) {
    std::set<std::string> titles;
    if (!documents.isObject()) {
        return titles;
    }
    for (const Json::Value& document : documents) {
        for (const Json::Value& keyword : Member(document, "keywords")) {
            titles.insert(representationText(keyword));
        }
    }
    return titles;
}

// Adds a keyword directly below keywords for each title not found at any depth. IDs continue from
// the highest known one: with 2 and 7 present, the new titles "Arc" and "Beat" get 8 and 9; with
// none, counting starts at 1.
void addMissingKeywords(TWXmlElement* keywords, const Json::Value& documents) {
    std::set<std::string> missing = collectKeywordTitles(documents);
    KeywordMap known;
    buildKeywordMap(keywords, known);
    std::int64_t next = 0;
    for (const auto& [id, title] : known) {
        missing.erase(title);
        next = std::max<std::int64_t>(next, id);
    }
    for (const std::string& title : missing) {
        TWXmlElement* keyword = keywords->AddChild("Keyword");
        keyword->AddAttribute("ID", IntToString(static_cast<long long>(++next)));
        keyword->AddChild("Color", "0.5 0.5 0.5");
        keyword->AddChild("Title", title);
    }
}

// Makes the entries follow options in content and order. With entries -1, 0, 1, 2 and options 2,
// 0, 5, the result is -1, 2, 0, 5: entry 1 is not put back and is destroyed with waiting on
// return, and 5 is created. Options that are no array leave just the negative IDs.
void rebuildOptionList(TWXmlElement* container, const Json::Value& options, const std::string& entryName) {
    std::map<std::string, std::unique_ptr<TWXmlElement>> waiting;
    for (TWXmlElement* entry : container->FindChildren(entryName)) {
        const TWLibrary::TWXmlAttribute* id = entry->FindAttribute("ID");
        if (id == nullptr) {
            container->RemoveChild(entry);
        } else if (id->GetValueAsInt() >= 0) {
            const std::string key = id->GetValue();
            // If two entries share an ID, the later one replaces and destroys the earlier.
            waiting[key] = container->RemoveChild(entry);
        }
    }
    if (!options.isArray()) {
        return;
    }
    for (const Json::Value& option : options) {
        const std::string id = representationText(Member(option, "id"));
        const std::string label = representationText(Member(option, "label"));
        // A kept entry changes only its text, so it retains its other attributes, such as Color.
        if (const auto kept = waiting.find(id); kept != waiting.end()) {
            kept->second->SetValue(label);
            container->AddChild(std::move(kept->second));
            waiting.erase(kept);
            continue;
        }
        TWXmlElement* added = container->AddChild(entryName, label);
        added->AddAttribute("ID", id);
        if (const std::string color = representationText(Member(option, "color")); !color.empty()) {
            added->AddAttribute("Color", color);
        }
    }
}

std::unique_ptr<TWXmlElement> newCustomFieldDefinition(const std::string& id) {
    auto field = TWXmlElement::Create("MetaDataField");
    field->AddAttribute("ID", id);
    return field;
}

// For version 2 the name is the element's own text and Wraps is the only type information, so each
// type but MULTITEXT is written as "No". Otherwise the name goes into a Title child and the type
// into the Type attribute. FieldName reads both forms.
void updateCustomFieldDefinition(TWXmlElement* field, const Json::Value& fieldJson, bool isVersion2) {
    const std::string title = representationText(Member(fieldJson, "label"));
    const std::string type = representationText(Member(fieldJson, "type"));
    const auto set = [field](const char* name, const char* value) { field->FindOrAddAttribute(name)->SetValue(value); };
    if (isVersion2) {
        field->SetValue(title);
        set("Wraps", type == "syncFieldType_MULTITEXT" ? "Yes" : "No");
        return;
    }
    field->FindOrAddChild("Title")->SetValue(title);
    TWLibrary::TWXmlAttribute* kind = field->FindOrAddAttribute("Type");
    // Supplies a format only where none is set, so one chosen earlier survives.
    const auto dateType = [field] {
        if (field->FindAttribute("DateType") == nullptr) {
            field->AddAttribute("DateType", "Medium+Time");
        }
    };
    // A type that matches no branch leaves the value of Type as it was.
    if (type == "syncFieldType_TEXT" || type == "syncFieldType_MULTITEXT") {
        kind->SetValue("Text");
        set("Wraps", type == "syncFieldType_MULTITEXT" ? "Yes" : "No");
    } else if (type == "syncFieldType_CHECKBOX") {
        kind->SetValue("Checkbox");
    } else if (type == "syncFieldType_DATE" || type == "syncFieldType_LOCALDATE") {
        kind->SetValue("Date");
        set("Absolute", type == "syncFieldType_DATE" ? "Yes" : "No");
        dateType();
    } else if (type == "syncFieldType_LIST") {
        kind->SetValue("List");
        TWXmlElement* list = field->FindOrAddChild("ListOptions");
        if (list->FindAttribute("None") == nullptr) {
            list->AddAttribute("None", "None");
        }
        rebuildOptionList(list, Member(fieldJson, "options"), "Option");
    }
}

void updateProjectSettings(TWXmlElement* labelSettings, TWXmlElement* statusSettings,
                           TWXmlElement* customMetaDataSettings, const Json::Value& customFields,
                           const Json::Value& customFieldsOrder, bool isVersion2) {
    // A list the fields do not name stays as it is.
    if (const Json::Value* label = customFields.isObject() ? JsonFind(customFields, "label") : nullptr) {
        rebuildOptionList(labelSettings->FindOrAddChild("Labels"), Member(*label, "options"), "Label");
    }
    if (const Json::Value* status = customFields.isObject() ? JsonFind(customFields, "status") : nullptr) {
        rebuildOptionList(statusSettings->FindOrAddChild("StatusItems"), Member(*status, "options"), "Status");
    }
    DetachedItems definitions;
    // Taken out first, so that adding them again yields the new order. Definitions that the order
    // does not name stay in remaining and are destroyed with it on return.
    detachItems(customMetaDataSettings, definitions, "MetaDataField", "ID", "Children", "");
    if (!customFieldsOrder.isArray()) {
        return;
    }
    for (const Json::Value& entry : customFieldsOrder) {
        const std::string key = representationText(entry);
        // Both keys appear in the order that buildCustomFields hands out, but they have settings
        // elements of their own, so no MetaDataField may be made for them.
        if (key == "label" || key == "status") {
            continue;
        }
        std::unique_ptr<TWXmlElement> field;
        // Reusing the old element keeps attributes and children that updateCustomFieldDefinition
        // does not set.
        if (const auto kept = definitions.remaining.find(key); kept != definitions.remaining.end()) {
            field = std::move(kept->second);
            definitions.remaining.erase(kept);
        } else {
            field = newCustomFieldDefinition(key);
        }
        updateCustomFieldDefinition(field.get(), Member(customFields, key), isVersion2);
        customMetaDataSettings->AddChild(std::move(field));
    }
}

}  // namespace scrivener
