#include "Sync/Scrivener/ScrivenerReader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Platform/OVFileSystemDelegate.h"
#include "Sync/Scrivener/ScrivenerProject.h"
#include "Sync/Scrivener/ScrivenerSettings.h"
#include "Util/Base64.h"
#include "Util/JsonUtils.h"
#include "Util/Log.h"
#include "Util/PathUtils.h"
#include "Util/StringUtils.h"
#include "Xml/XmlValueText.h"

namespace scrivener {

using TWLibrary::TWXmlAttribute;

namespace {

// The pieces of the representation that both shapes share.
struct ProjectRead {
    // Starts as an object, so a project without items still writes {} and not null.
    Json::Value documents{Json::objectValue};
    Json::Value customFields;
    Json::Value customFieldsOrder{Json::arrayValue};
    Json::Value fieldOptionMap;
    KeywordMap keywordMap;
    std::string narrativeFolderId;
    std::string folder;
    bool isVersion2 = false;
    // These point into the document that ReadProject hands to its caller and are valid only while
    // that document lives.
    std::vector<TWXmlElement*> topLevel;
    // Optional because the guard needs the project folder, which is known only once the project
    // file is found. It is set whenever ReadProject answers true, and the builders dereference it
    // only then.
    std::optional<ProjectPathGuard> guard;
};

// Loads, validates and reads the settings; the document stays with the caller.
bool ReadProject(const std::string& projectPath, std::unique_ptr<TWLibrary::TWXmlDocument>& document,
                 ProjectRead& read) {
    const std::string scrivx = findScrivxPath(projectPath);
    if (scrivx.empty()) {
        return false;
    }
    // The reason for a failure stays in this local value; the caller learns only true or false.
    ResultInfo result;
    document = loadProjectDocument(scrivx, result);
    if (!document) {
        return false;
    }
    bool isVersion2 = false;
    if (!validateProjectDocument(document.get(), result, isVersion2)) {
        return false;
    }
    read.isVersion2 = isVersion2;
    read.folder = GetDirectoryPath(scrivx);
    read.guard.emplace(read.folder);
    const TWXmlElement* root = document->GetRoot();
    // Validation has made sure that the Binder exists. The settings and keyword sections are not
    // checked there, so their pointers may be null when they are passed on.
    const TWXmlElement* binder = root->FindChild("Binder");
    const TWXmlElement* labels = root->FindChild("LabelSettings");
    const TWXmlElement* statuses = root->FindChild("StatusSettings");
    const TWXmlElement* custom = root->FindChild("CustomMetaDataSettings");
    read.customFields = buildCustomFields(labels, statuses, custom, read.customFieldsOrder);
    read.fieldOptionMap = buildFieldOptionMap(labels, statuses, custom);
    buildKeywordMap(root->FindChild("Keywords"), read.keywordMap);
    read.topLevel = topLevelBinderItems(binder);
    read.narrativeFolderId = narrativeFolderUuid(binder);
    return true;
}

// The option text of value in a list field; none when the map has none.
std::optional<std::string> OptionText(const Json::Value& fieldOptionMap, const std::string& key,
                                      const std::string& value) {
    // Follows three levels: key "status" and value "2" look up
    // fieldOptionMap["status"]["options"]["2"]. Answering none instead of "" lets each caller
    // choose its own fallback.
    const Json::Value* entry = JsonFind(fieldOptionMap, key);
    const Json::Value* options = entry != nullptr ? JsonFind(*entry, "options") : nullptr;
    const Json::Value* text = options != nullptr ? JsonFind(*options, value) : nullptr;
    if (text == nullptr || !text->isString()) {
        return std::nullopt;
    }
    return text->asString();
}

// A null element, a missing child and an empty child all read as "". Use FindChild where the
// difference matters.
std::string ChildText(const TWXmlElement* element, const std::string& name) {
    const TWXmlElement* child = element != nullptr ? element->FindChild(name) : nullptr;
    return child != nullptr ? child->GetValue() : std::string();
}

// Steps shared by both shapes: one item's entry in "documents"; answers its UUID.
std::string AddDocument(const TWXmlElement* item, const std::string& folder, bool isVersion2,
                        Json::Value& documents, const KeywordMap& keywordMap, const Json::Value& fieldOptionMap,
                        ProjectPathGuard* guard) {
    Json::Value entry(Json::objectValue);
    Json::Value properties(Json::objectValue);
    const TWXmlAttribute* uuidAttribute = item->FindAttribute("UUID");
    const std::string uuid = uuidAttribute != nullptr ? uuidAttribute->GetValue() : std::string();
    if (uuidAttribute != nullptr) {
        entry["id"] = uuid;
    }
    const std::string id = isVersion2 ? item->GetAttributeValue("ID") : std::string();
    const std::string synopsis = readSynopsisText(folder, uuid, id, isVersion2, guard);
    properties["synopsis"] = synopsis;
    const std::string title = displayTitle(ChildText(item, "Title"), synopsis, folder, uuid, id, isVersion2, guard);
    entry["label"] = title;
    properties["title"] = title;
    const TWXmlAttribute* type = item->FindAttribute("Type");
    entry["type"] = type != nullptr ? type->GetValue() : std::string("Text");

    Json::Value keywords(Json::arrayValue);
    if (const TWXmlElement* list = item->FindChild("Keywords"); list != nullptr) {
        for (const TWXmlElement* keywordId : list->FindChildren("KeywordID")) {
            const int keyword = keywordId->GetValueAsInt();
            const auto found = keywordMap.find(keyword);
            if (found != keywordMap.end()) {
                keywords.append(found->second);
            } else {
                std::string line = "Could not find keyword with ID: ";
                line += IntToString(keyword);
                CoreLog(line);
            }
        }
    }
    entry["keywords"] = std::move(keywords);

    if (const TWXmlElement* metaData = item->FindChild("MetaData"); metaData != nullptr) {
        if (const TWXmlElement* status = metaData->FindChild("StatusID"); status != nullptr) {
            properties["status"] = OptionText(fieldOptionMap, "status", status->GetValue()).value_or("");
        }
        if (const TWXmlElement* label = metaData->FindChild("LabelID"); label != nullptr) {
            properties["label"] = OptionText(fieldOptionMap, "label", label->GetValue()).value_or("");
        }
        if (const TWXmlElement* custom = metaData->FindChild("CustomMetaData"); custom != nullptr) {
            for (const TWXmlElement* value : custom->FindChildren("MetaDataItem")) {
                const std::string fieldId = ChildText(value, "FieldID");
                if (fieldId.empty()) {
                    continue;
                }
                const std::string text = ChildText(value, "Value");
                properties[fieldId] = OptionText(fieldOptionMap, fieldId, text).value_or(text);
            }
        }
    }
    entry["properties"] = std::move(properties);
    documents[uuid] = std::move(entry);
    return uuid;
}

const TWXmlElement* ChildrenOf(const TWXmlElement* item) { return item->FindChild("Children"); }

}  // namespace

// Looks at direct children only and keeps their order. The trash is left out together with all it
// holds, and so is a top-level item without a Type; a nested item without one is kept and reads as
// "Text".
std::vector<TWXmlElement*> topLevelBinderItems(const TWXmlElement* binder) {
    std::vector<TWXmlElement*> items;
    if (binder == nullptr) {
        return items;
    }
    for (TWXmlElement* item : binder->FindChildren("BinderItem")) {
        const TWXmlAttribute* type = item->FindAttribute("Type");
        if (type != nullptr && type->GetValue() != "TrashFolder") {
            items.push_back(item);
        }
    }
    return items;
}

namespace {

// Answers the first match among the direct children and does not search inside folders.
TWXmlElement* TopLevelItemOfType(const TWXmlElement* binder, const std::string& type) {
    if (binder == nullptr) {
        return nullptr;
    }
    for (TWXmlElement* item : binder->FindChildren("BinderItem")) {
        if (const TWXmlAttribute* found = item->FindAttribute("Type"); found != nullptr && found->GetValue() == type) {
            return item;
        }
    }
    return nullptr;
}

}  // namespace

// What the representation calls the narrative folder is the item of type DraftFolder. It is found
// by type, so its title plays no part.
TWXmlElement* narrativeFolderItem(const TWXmlElement* binder) { return TopLevelItemOfType(binder, "DraftFolder"); }

// Without such a folder the answer is "", and the representation then carries an empty
// narrativeFolderId.
std::string narrativeFolderUuid(const TWXmlElement* binder) {
    const TWXmlElement* folder = narrativeFolderItem(binder);
    return folder != nullptr ? folder->GetAttributeValue("UUID") : std::string();
}

// topLevelBinderItems skips the trash, so code that needs this folder has to ask for it here.
TWXmlElement* trashFolderItem(const TWXmlElement* binder) { return TopLevelItemOfType(binder, "TrashFolder"); }

// Goes through the whole subtree without a type filter, so items in the trash count too. With
// items 3 and 7, and 12 inside 7, the answer is 12; with no IDs at all it is 0.
std::int64_t maxBinderItemId(const TWXmlElement* element) {
    if (element == nullptr) {
        return 0;
    }
    std::int64_t largest = 0;
    if (const TWXmlAttribute* id = element->FindAttribute("ID"); id != nullptr) {
        largest = id->GetValueAsInt64();
    }
    const TWXmlElement* children = ChildrenOf(element);
    // The binder holds its items directly, an item holds them inside Children. Falling back to the
    // element itself lets one function serve both.
    for (const TWXmlElement* child : (children != nullptr ? children : element)->FindChildren("BinderItem")) {
        largest = std::max(largest, maxBinderItemId(child));
    }
    return largest;
}

// Flattens the keyword tree: a nested keyword gets its own entry, and its place under a parent is
// not kept.
void addKeywordTitles(const TWXmlElement* keyword, KeywordMap& map) {
    const TWXmlAttribute* id = keyword->FindAttribute("ID");
    const std::string title = ChildText(keyword, "Title");
    if (id != nullptr && !title.empty()) {
        map[id->GetValueAsInt()] = title;
    }
    // The children are visited even if this keyword had no ID or title and was skipped itself.
    if (const TWXmlElement* children = ChildrenOf(keyword); children != nullptr) {
        for (const TWXmlElement* child : children->FindChildren("Keyword")) {
            addKeywordTitles(child, map);
        }
    }
}

// Adds to map without clearing it, and a missing keyword section leaves it as it was.
void buildKeywordMap(const TWXmlElement* keywords, KeywordMap& map) {
    if (keywords == nullptr) {
        return;
    }
    for (const TWXmlElement* keyword : keywords->FindChildren("Keyword")) {
        addKeywordTitles(keyword, map);
    }
}

// Going through the forward map makes the ID, and not the place in the file, decide who keeps a
// title used twice: with IDs 9 and 4 both titled "War", "War" leads to 4. This works because
// emplace does not replace an existing entry.
void buildInverseKeywordMap(const TWXmlElement* keywords, InverseKeywordMap& map) {
    KeywordMap forward;
    buildKeywordMap(keywords, forward);
    for (const auto& [id, title] : forward) {
        map.emplace(title, id);  // ascending IDs: the lowest keeps a shared title
    }
}

// Each child's call returns its UUID, and these form the parent's list in binder order. For a
// top-level folder A holding B and C, documentSac["A"] has super "treeRoot" and children ["B",
// "C"], and documentSac["B"] has super "A" and an empty list.
std::string binderItemToDocument(const TWXmlElement* item, const std::string& parentKey, const std::string& folder,
                                 bool isVersion2, Json::Value& documents, Json::Value& documentSac,
                                 const KeywordMap& keywordMap, const Json::Value& fieldOptionMap,
                                 ProjectPathGuard* guard) {
    // The recursion hands paths down, so this local guard is used at most by the outermost call,
    // and one map of known folders covers the whole subtree.
    ProjectPathGuard own(folder);
    ProjectPathGuard* paths = guard != nullptr ? guard : &own;
    const std::string uuid = AddDocument(item, folder, isVersion2, documents, keywordMap, fieldOptionMap, paths);
    Json::Value children(Json::arrayValue);
    if (const TWXmlElement* list = ChildrenOf(item); list != nullptr) {
        for (const TWXmlElement* child : list->FindChildren("BinderItem")) {
            children.append(binderItemToDocument(child, uuid, folder, isVersion2, documents, documentSac, keywordMap,
                                                 fieldOptionMap, paths));
        }
    }
    Json::Value node(Json::objectValue);
    node["super"] = parentKey;
    node["children"] = std::move(children);
    documentSac[uuid] = std::move(node);
    return uuid;
}

// Ties the top-level items together under the made-up key "treeRoot", which has a node in
// documentSac but no entry in documents.
void addTopLevelItems(const std::vector<TWXmlElement*>& items, const std::string& folder, bool isVersion2,
                      Json::Value& documents, Json::Value& documentSac, const KeywordMap& keywordMap,
                      const Json::Value& fieldOptionMap, ProjectPathGuard* guard) {
    ProjectPathGuard own(folder);
    ProjectPathGuard* paths = guard != nullptr ? guard : &own;
    Json::Value children(Json::arrayValue);
    for (const TWXmlElement* item : items) {
        children.append(binderItemToDocument(item, "treeRoot", folder, isVersion2, documents, documentSac, keywordMap,
                                             fieldOptionMap, paths));
    }
    Json::Value root(Json::objectValue);
    // A JSON null, where each item has a string, marks the node that has no parent.
    root["super"] = Json::Value();
    root["children"] = std::move(children);
    documentSac["treeRoot"] = std::move(root);
}

// The nesting itself shows the parent here, so a node needs no "super". The entries in documents
// come from the same AddDocument and do not differ between the two shapes.
Json::Value binderItemToLegacyNode(const TWXmlElement* item, const std::string& folder, bool isVersion2,
                                   Json::Value& documents, const KeywordMap& keywordMap,
                                   const Json::Value& fieldOptionMap, ProjectPathGuard* guard) {
    ProjectPathGuard own(folder);
    ProjectPathGuard* paths = guard != nullptr ? guard : &own;
    Json::Value node(Json::objectValue);
    node["id"] = AddDocument(item, folder, isVersion2, documents, keywordMap, fieldOptionMap, paths);
    Json::Value children(Json::arrayValue);
    if (const TWXmlElement* list = ChildrenOf(item); list != nullptr) {
        for (const TWXmlElement* child : list->FindChildren("BinderItem")) {
            children.append(
                binderItemToLegacyNode(child, folder, isVersion2, documents, keywordMap, fieldOptionMap, paths));
        }
    }
    node["children"] = std::move(children);
    return node;
}

Json::Value buildLegacyDocumentTree(const std::vector<TWXmlElement*>& items, const std::string& folder,
                                    bool isVersion2, Json::Value& documents, const KeywordMap& keywordMap,
                                    const Json::Value& fieldOptionMap, ProjectPathGuard* guard) {
    ProjectPathGuard own(folder);
    ProjectPathGuard* paths = guard != nullptr ? guard : &own;
    Json::Value children(Json::arrayValue);
    for (const TWXmlElement* item : items) {
        children.append(binderItemToLegacyNode(item, folder, isVersion2, documents, keywordMap, fieldOptionMap, paths));
    }
    // The root carries only its children; unlike the nodes below it has no "id".
    Json::Value tree(Json::objectValue);
    tree["children"] = std::move(children);
    return tree;
}

std::string readSynopsisText(const std::string& folder, const std::string& uuid, const std::string& id,
                             bool isVersion2, ProjectPathGuard* guard) {
    ProjectPathGuard own(folder);
    const std::string path = synopsisFilePath(folder, uuid, id, isVersion2);
    if (path.empty()) {
        return {};
    }
    ProjectPathGuard::Contents contents = (guard != nullptr ? *guard : own).read(path);
    // Missing, refused and unreadable files all read as "", the same as an empty synopsis.
    if (contents.entry != ProjectPathGuard::Entry::File) {
        return {};
    }
    // Shown repaired; the write-back leaves such a file alone unless the text changed.
    return TWLibrary::NeedsUtf8Repair(contents.bytes) ? SanitizeUtf8(contents.bytes) : std::move(contents.bytes);
}

std::string readContentFirstParagraph(const std::string& folder, const std::string& uuid, const std::string& id,
                                      bool isVersion2, ProjectPathGuard* guard) {
    ProjectPathGuard own(folder);
    const std::string path = contentFilePath(folder, uuid, id, isVersion2);
    if (path.empty() || (guard != nullptr ? *guard : own).look(path) != ProjectPathGuard::Entry::File) {
        return {};
    }
    bool ok = false;
    std::string text = gFileSystemDelegate->readRtfFirstParagraph(path, ok);
    return ok ? text : std::string();
}

std::string displayTitle(const std::string& title, const std::string& synopsis, const std::string& folder,
                         const std::string& uuid, const std::string& id, bool isVersion2, ProjectPathGuard* guard) {
    if (!title.empty()) {
        return title;
    }
    std::string text;
    bool fromSynopsis = false;
    if (!synopsis.empty()) {
        text = FirstNonEmptyLine(synopsis);
        fromSynopsis = !text.empty();
    }
    if (text.empty()) {
        text = readContentFirstParagraph(folder, uuid, id, isVersion2, guard);
        if (text.empty()) {
            return {};
        }
    }
    const std::string whole = text;
    if (text.size() >= 76) {
        text = TruncateAtWordBreak(text, 75);
    }
    if (fromSynopsis) {
        text = TruncateAtSentenceEnd(text, 5);
    }
    if (text.size() < whole.size() && std::strchr("!.:?", whole[text.size()]) == nullptr) {
        text += "...";
    }
    return text;
}

std::string itemDisplayTitle(const TWXmlElement* item, const std::string& folder, bool isVersion2,
                             ProjectPathGuard* guard) {
    const std::string title = ChildText(item, "Title");
    if (!title.empty()) {
        return title;  // no file needs reading
    }
    const std::string uuid = item->GetAttributeValue("UUID");
    const std::string id = isVersion2 ? item->GetAttributeValue("ID") : std::string();
    return displayTitle(title, readSynopsisText(folder, uuid, id, isVersion2, guard), folder, uuid, id, isVersion2,
                        guard);
}

Json::Value buildProjectRepresentation(const std::string& projectPath, bool* isVersion2) {
    std::unique_ptr<TWLibrary::TWXmlDocument> document;
    ProjectRead read;
    // On failure *isVersion2 is not written, so the caller should give it a value beforehand.
    if (!ReadProject(projectPath, document, read)) {
        return Json::Value();
    }
    if (isVersion2 != nullptr) {
        *isVersion2 = read.isVersion2;
    }
    Json::Value documentSac(Json::objectValue);
    addTopLevelItems(read.topLevel, read.folder, read.isVersion2, read.documents, documentSac, read.keywordMap,
                     read.fieldOptionMap, &*read.guard);
    // The members must be complete before the hash is taken, and the hash itself goes in last. It
    // is computed from the styled text, while readProjectRepresentation sends the compact one, so
    // a comparison has to write the five members in styled form again.
    Json::Value representation(Json::objectValue);
    representation["documents"] = std::move(read.documents);
    representation["documentSac"] = std::move(documentSac);
    representation["narrativeFolderId"] = read.narrativeFolderId;
    representation["customFields"] = std::move(read.customFields);
    representation["customFieldsOrder"] = std::move(read.customFieldsOrder);
    // The digest covers exactly the five members above.
    representation["lastReadHash"] = hashRepresentation(JsonWriteStyled(representation));
    return representation;
}

Json::Value buildLegacyProjectRepresentation(const std::string& projectPath, bool* isVersion2) {
    std::unique_ptr<TWLibrary::TWXmlDocument> document;
    ProjectRead read;
    if (!ReadProject(projectPath, document, read)) {
        return Json::Value();
    }
    if (isVersion2 != nullptr) {
        *isVersion2 = read.isVersion2;
    }
    Json::Value representation(Json::objectValue);
    // Building the tree also fills read.documents, so this must come before that value is moved
    // out below.
    representation["documentTree"] = buildLegacyDocumentTree(read.topLevel, read.folder, read.isVersion2,
                                                             read.documents, read.keywordMap, read.fieldOptionMap,
                                                             &*read.guard);
    representation["documents"] = std::move(read.documents);
    representation["narrativeFolderId"] = read.narrativeFolderId;
    representation["customFields"] = std::move(read.customFields);
    representation["customFieldsOrder"] = std::move(read.customFieldsOrder);
    return representation;
}

std::string readProjectRepresentation(const std::string& projectPath, bool* isVersion2) {
    const Json::Value representation = buildProjectRepresentation(projectPath, isVersion2);
    // Null stands for a failed read only. A project with an empty binder still gives an object
    // with its members, so "" cannot mean an empty project.
    return representation.isNull() ? std::string() : JsonWriteCompact(representation);
}

std::string readLegacyProjectRepresentation(const std::string& projectPath, bool* isVersion2) {
    const Json::Value representation = buildLegacyProjectRepresentation(projectPath, isVersion2);
    return representation.isNull() ? std::string() : JsonWriteCompact(representation);
}

}  // namespace scrivener
