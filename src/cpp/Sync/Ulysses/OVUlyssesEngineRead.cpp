// Reading the library and the manuscript into the sync representation.
#include "Platform/OVFileSystemDelegate.h"
#include "Sync/Ulysses/OVUlyssesEngine.h"
#include "Sync/Ulysses/UlyssesNotes.h"
#include "Util/JsonUtils.h"
#include "Util/Log.h"
#include "Util/StringUtils.h"

namespace {

// Turns the answers of Ulysses into the JSON trees that are handed to the page. The entire tree
// comes from a single answer and replaces the former one. The manuscript takes two stages: each
// root folder is fetched and merged, then ReadChangedSheets takes unchanged sheets from the caches
// and queues a read for the others. ProcessQueue calls FinishManuscriptTreeUpdate once the queue
// has run dry. Change tokens, sheet caches and note positions outlast a single read, while
// manuscriptTree is rebuilt each time.
std::optional<Json::Value> ParseAnswerMember(const OVXCallbackParameters& parameters, const char* name) {
    const auto found = parameters.find(name);
    if (found == parameters.end()) {
        return std::nullopt;
    }
    return JsonParse(found->second);
}

// Absent or null: false; a number: whether it is not 0; anything else but a
// boolean is no answer at all, and the item is left out.
bool HasLifetimeIdentifier(const Json::Value& item) {
    const Json::Value* flag = JsonFind(item, "hasLifetimeIdentifier");
    if (flag == nullptr || flag->isNull()) {
        return false;
    }
    if (flag->isBool()) {
        return flag->asBool();
    }
    if (flag->isNumeric()) {
        return flag->asDouble() != 0.0;
    }
    // A string such as "true" or "YES" ends here too, so ReadItemHeader leaves that item out.
    return false;
}

// The title is tested before the type, so an item with one of these two titles is a folder
// whatever its type. Types other than "group" and "sheet" pass through unchanged.
std::string KindOf(const std::string& type, const std::string& title) {
    if (title == "iCloud" || title == "On My Mac" || type == "group") {
        return "Folder";
    }
    if (type == "sheet") {
        return "Text";
    }
    return type;
}

}  // namespace

// --- item conversion ------------------------------------------------------------------

std::optional<OVUlyssesEngine::ItemHeader> OVUlyssesEngine::ReadItemHeader(const Json::Value& item) {
    if (!item.isObject() || !HasLifetimeIdentifier(item)) {
        return std::nullopt;
    }
    // A missing or null field reads as empty text, and only an array or object reads as nothing.
    // An item without a title is thus kept with an empty label, while one without an identifier
    // fails the test below.
    const std::optional<std::string> identifier = TextOf(MemberOf(item, "identifier"));
    const std::optional<std::string> type = TextOf(MemberOf(item, "type"));
    const std::optional<std::string> title = TextOf(MemberOf(item, "title"));
    const std::optional<std::string> titleType = TextOf(MemberOf(item, "titleType"));
    // "treeRoot" names the top of the representation, never an item.
    if (!identifier || identifier->empty() || *identifier == "treeRoot" || !type || !title || !titleType) {
        return std::nullopt;
    }
    ItemHeader header;
    header.identifier = *identifier;
    const std::string kind = KindOf(*type, *title);
    header.mayHaveChildren = kind != "document";
    Json::Value& document = header.document;
    document = Json::Value(Json::objectValue);
    document["id"] = *identifier;
    document["label"] = *title;
    document["type"] = kind;
    document["titleType"] = *titleType;
    document["properties"]["title"] = *title;
    // ReadChangedSheets later compares this token with the one from the sheet's last read. An item
    // that comes without a token keeps the one noted earlier.
    if (const Json::Value* token = JsonFind(item, "changeToken")) {
        if (std::optional<std::string> text = TextOf(*token)) {
            currentChangeTokens[*identifier] = *text;
        }
    }
    return header;
}

// --- the entire tree -------------------------------------------------------------------

void OVUlyssesEngine::RequestEntireTreeUpdate() {
    // The result can be ignored: if authorisation is still needed, its task has a lower level than
    // the read and runs first.
    EnsureAuthorised();
    AddTask(kUlyssesLevelRead, "rootTree", [this] { GetRootItems(); });
}

void OVUlyssesEngine::GetRootItems() {
    SendCommand("get-root-items", {}, [this](bool success, const OVXCallbackParameters& parameters) {
        OnGetRootItemsResponse(success, parameters);
    });
}

void OVUlyssesEngine::OnGetRootItemsResponse(bool success, const OVXCallbackParameters& parameters) {
    if (!success) {
        ReportCallbackError(parameters);
        return;
    }
    const std::optional<Json::Value> items = ParseAnswerMember(parameters, "items");
    // An answer of the wrong shape leaves the former tree in place and calls no handler.
    if (!items || !items->isArray()) {
        return;
    }
    entireTree = ConvertTree(*items, true);
    // The lookup cannot fail here, since the items were parsed from this same parameter.
    WriteDebugCopy("raw_entire_tree.json", parameters.at("items"));
    WriteDebugCopy("converted_entire_tree.json", JsonWriteStyled(entireTree));
    FinishEntireTreeUpdate();
}

void OVUlyssesEngine::FinishEntireTreeUpdate() {
    // When the handler has freed the engine, CallOut gives false and the counters must not be
    // touched.
    if (entireTreeHandler && !entireTree.isNull() && !CallOut(entireTreeHandler, JsonWriteCompact(entireTree))) {
        return;
    }
    ResetCountersWhenIdle();
}

void OVUlyssesEngine::WriteDebugCopy(const std::string& fileName, const std::string& text) {
    if (!writesDebugCopies_ || gFileSystemDelegate == nullptr) {
        return;
    }
    const std::string logs = gFileSystemDelegate->appSupportSubfolderPath("Logs");
    if (logs.empty()) {
        return;
    }
    const std::string folder = logs + "/Ulysses";
    gFileSystemDelegate->createDirectory(folder);
    const std::string path = folder + "/" + fileName;
    // An existing copy is never overwritten, so the files show the first answer written; delete
    // them to get fresh ones.
    if (!gFileSystemDelegate->fileExists(path)) {
        gFileSystemDelegate->writeTextFile(path, text);
    }
}

// --- the manuscript ------------------------------------------------------------------------

void OVUlyssesEngine::RequestManuscriptTreeUpdate(const std::string& rootFolders) {
    // An update or another read works on the same manuscriptTree and root folders, so a request
    // during either is dropped without a call to the handler. The test comes before SetRootFolders
    // so that a dropped request leaves the roots alone.
    if (updateRunning || manuscriptReadRunning || Split(rootFolders, ",", true).empty()) {
        return;
    }
    // Besides shutting out a second read, this flag is what makes ProcessQueue finish the
    // manuscript when no task is left.
    manuscriptReadRunning = true;
    SetRootFolders(rootFolders);
    EnsureAuthorised();
    QueueManuscriptReads();
}

void OVUlyssesEngine::SetRootFolders(const std::string& rootFolders) {
    std::vector<std::string> pieces = Split(rootFolders, ",", true);
    mainRootFolderId = pieces.empty() ? std::string() : pieces.front();
    // "a,b,c" gives main root "a" and others "b" and "c". With no pieces the range starts at
    // end(), because stepping past begin() of an empty vector is not allowed.
    otherRootFolderIds.assign(pieces.size() > 1 ? pieces.begin() + 1 : pieces.end(), pieces.end());
}

std::vector<std::string> OVUlyssesEngine::RootFolderList() const {
    std::vector<std::string> roots;
    if (!mainRootFolderId.empty()) {
        roots.push_back(mainRootFolderId);
    }
    roots.insert(roots.end(), otherRootFolderIds.begin(), otherRootFolderIds.end());
    return roots;
}

// Positions match RootFolderList: with main root "a" and others "b" and "c", "a" gives 0 and "c"
// gives 2.
std::int32_t OVUlyssesEngine::RootPosition(const std::string& identifier) const {
    if (identifier == mainRootFolderId) {
        return 0;
    }
    for (std::size_t i = 0; i < otherRootFolderIds.size(); ++i) {
        if (otherRootFolderIds[i] == identifier) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    return -1;
}

void OVUlyssesEngine::QueueManuscriptReads() {
    // Each read starts from nothing, so folders and items that have left the
    // chosen roots do not linger in what the page and the next diff see.
    manuscriptTree = EmptyManuscript();
    mainRootReadFailed = false;
    readFailure_.reset();
    for (const std::string& root : RootFolderList()) {
        AddTask(kUlyssesLevelRead, root, [this, root] { GetItem(root); });
    }
    AddTask(kUlyssesLevelRead, "dataSheets", [this] { ReadChangedSheets(); });
}

void OVUlyssesEngine::GetItem(const std::string& identifier) {
    // The recursive form brings the folder's descendants in one answer, so no task per subfolder
    // is needed.
    SendCommand("get-item", {{"id", identifier}, {"recursive", "YES"}},
                [this, identifier](bool success, const OVXCallbackParameters& parameters) {
                    OnGetItemResponse(identifier, success, parameters);
                });
}

void OVUlyssesEngine::OnGetItemResponse(const std::string& rootId, bool success,
                                        const OVXCallbackParameters& parameters) {
    if (!success) {
        ReportCallbackError(parameters);
    } else if (const std::optional<Json::Value> item = ParseAnswerMember(parameters, "item");
               item && item->isObject()) {
        MergeRootItem(rootId, ConvertTree(*item, false));
    }
    // Only the main root decides whether the read failed. When another root fails, nothing is
    // merged for it and the manuscript is still handed on without it.
    if (rootId == mainRootFolderId) {
        // An answer that merged nothing for the main root counts as failed, so
        // a manuscript without its main root is never handed on.
        const Json::Value& documents = JsonGetObject(manuscriptTree, "documents");
        mainRootReadFailed = !success || !documents.isMember(mainRootFolderId);
    }
}

void OVUlyssesEngine::ReadChangedSheets() {
    if (const Json::Value* found = JsonFind(manuscriptTree, "documents"); found == nullptr || !found->isObject()) {
        return;
    }
    Json::Value& documents = manuscriptTree["documents"];
    for (const std::string& id : documents.getMemberNames()) {
        Json::Value& entry = documents[id];
        if (!entry.isObject() || JsonGetString(entry, "type") != "Text") {
            continue;
        }
        const auto last = lastReadChangeTokens.find(id);
        const auto current = currentChangeTokens.find(id);
        const bool unchanged = last != lastReadChangeTokens.end() && !last->second.empty() &&
                               current != currentChangeTokens.end() && last->second == current->second;
        if (!unchanged || !ServeFromLastRead(id, entry)) {
            AddTask(kUlyssesLevelRead, id, [this, id] { ReadSheet(id); });
        }
    }
}

bool OVUlyssesEngine::ServeFromLastRead(const std::string& sheetId, Json::Value& entry) const {
    const auto properties = sheetPropertiesCache.find(sheetId);
    if (properties == sheetPropertiesCache.end()) {
        return false;
    }
    const auto keywords = sheetKeywordsCache.find(sheetId);
    entry["properties"] = properties->second;
    entry["keywords"] = keywords == sheetKeywordsCache.end() ? Json::Value() : keywords->second;
    return true;
}

void OVUlyssesEngine::OnSheetUnread(const std::string& sheetId, Json::Value& entry) {
    // The notes may have moved since the last good read, so no note is
    // written by a remembered index, and the next read asks again.
    noteIndexBySheet.erase(sheetId);
    lastReadChangeTokens.erase(sheetId);
    // Shown as it was last read, never as a sheet without keywords or properties.
    if (!ServeFromLastRead(sheetId, entry) && !readFailure_) {
        readFailure_ = std::string("Ulysses could not read the sheet ").append(sheetId).append(".");
    }
}

void OVUlyssesEngine::ReadSheet(const std::string& identifier) {
    SendCommand("read-sheet", {{"id", identifier}},
                [this, identifier](bool success, const OVXCallbackParameters& parameters) {
                    OnReadSheetResponse(identifier, success, parameters);
                });
}

void OVUlyssesEngine::OnReadSheetResponse(const std::string& sheetId, bool success,
                                          const OVXCallbackParameters& parameters) {
    const Json::Value* found = JsonFind(JsonGetObject(manuscriptTree, "documents"), sheetId);
    if (found == nullptr || !found->isObject()) {
        return;  // not in the manuscript
    }
    Json::Value& entry = manuscriptTree["documents"][sheetId];
    const std::optional<Json::Value> sheet = success ? ParseAnswerMember(parameters, "sheet") : std::nullopt;
    const Json::Value* listed = sheet && sheet->isObject() ? JsonFind(*sheet, "notes") : nullptr;
    if (!sheet || !sheet->isObject() || (listed != nullptr && !listed->isNull() && !listed->isArray())) {
        OnSheetUnread(sheetId, entry);
        return;
    }
    Json::Value properties(Json::objectValue);
    properties["title"] = MemberOf(*sheet, "title");
    std::map<std::string, std::int32_t> noteIndexes;
    const Json::Value& notes = JsonGetArray(*sheet, "notes");
    for (Json::ArrayIndex i = 0; i < notes.size(); ++i) {
        if (!notes[i].isString()) {
            continue;  // still counted: indexes are positions among all notes
        }
        if (auto property = ParseNoteProperty(notes[i].asString())) {
            noteIndexes[property->first] = static_cast<std::int32_t>(i);
            properties[property->first] = property->second;
        }
    }
    const Json::Value keywords = MemberOf(*sheet, "keywords");
    noteIndexBySheet[sheetId] = std::move(noteIndexes);
    sheetPropertiesCache[sheetId] = properties;
    sheetKeywordsCache[sheetId] = keywords;
    entry["properties"] = properties;
    entry["keywords"] = keywords;
    const std::optional<std::string> token = TextOf(MemberOf(*sheet, "changeToken"));
    lastReadChangeTokens[sheetId] = token.value_or(std::string());
}

void OVUlyssesEngine::FinishManuscriptTreeUpdate() {
    if (manuscriptTreeHandler && !manuscriptTree.isNull()) {
        std::string text;
        if (readFailure_) {
            CoreLog("Ulysses: " + *readFailure_);
        } else if (!mainRootReadFailed) {
            text = JsonWriteCompact(manuscriptTree);
            WriteDebugCopy("converted_manuscript_tree.json", text);
        }
        if (!CallOut(manuscriptTreeHandler, text)) {
            return;
        }
    }
    ResetCountersWhenIdle();
}

// The index counts from 0 among all the notes of the sheet as last read, including those that hold
// no property, so 0 is a valid position and only -1 means none.
std::int32_t OVUlyssesEngine::GetNoteIndex(const std::string& sheetId, const std::string& propertyName) const {
    const auto sheet = noteIndexBySheet.find(sheetId);
    if (sheet == noteIndexBySheet.end()) {
        return -1;
    }
    const auto index = sheet->second.find(propertyName);
    return index == sheet->second.end() ? -1 : index->second;
}
