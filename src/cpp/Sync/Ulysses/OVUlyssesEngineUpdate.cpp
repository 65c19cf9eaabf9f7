// Turning an edited representation into Ulysses commands, and the result.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "Sync/Ulysses/OVUlyssesEngine.h"
#include "Sync/Ulysses/UlyssesNotes.h"
#include "Util/JsonUtils.h"
#include "Util/StringUtils.h"

namespace {

const char* const kBlanks = "\t\r\n ";

// Folds a value that has no text form into the fallback, for callers that need not tell missing
// from empty. DiffItemProperties calls TextOf directly for the label and property values, where
// that difference matters.
std::string TextOr(const Json::Value& value, const std::string& fallback = {}) {
    return OVUlyssesEngine::TextOf(value).value_or(fallback);
}

}  // namespace

// The exact type "Folder" makes a group; a "DraftFolder" counts among the others. Placement
// indices rest on this split, since groups and other items are numbered separately under one
// parent.
bool OVUlyssesEngine::IsGroupIn(const Json::Value& documents, const std::string& id) {
    return JsonGetString(MemberOf(documents, id), "type") == "Folder";
}

// --- starting an update -------------------------------------------------------------

std::string OVUlyssesEngine::FailedResult(const std::string& error) {
    Json::Value result(Json::objectValue);
    result["success"] = false;
    result["error"] = error;
    return JsonWriteCompact(result);
}

// UpdateProject calls this before it sets updateRunning or queues a task, so a refused update
// leaves nothing to wind down.
void OVUlyssesEngine::RefuseUpdate(const std::string& error) {
    if (completionHandler) {
        CallOut(completionHandler, FailedResult(error));
    }
}

std::optional<std::string> OVUlyssesEngine::UpdateRefusal(const std::vector<std::string>& roots,
                                                          const std::optional<Json::Value>& representation) const {
    if (roots.empty()) {
        return "No Ulysses folders are chosen for the sync.";
    }
    if (manuscriptReadRunning) {
        return "The Ulysses library is still being read. Try the sync again in a moment.";
    }
    if (!representation || !representation->isObject() || !JsonFind(*representation, "documents") ||
        !(*representation)["documents"].isObject()) {
        return "The representation to sync is not valid.";
    }
    // Without both sides of every root a diff would trash or duplicate whole
    // folders; nothing is sent then. A root whose read failed has no entry.
    for (const std::string& root : roots) {
        if (!HasRootEntry(*representation, root)) {
            return "The representation to sync lacks a chosen Ulysses folder.";
        }
    }
    for (const std::string& root : roots) {
        if (!JsonGetObject(manuscriptTree, "documents").isMember(root) || !HasRootEntry(manuscriptTree, root)) {
            return "A chosen Ulysses folder could not be read. Read the Ulysses library again, then sync.";
        }
    }
    // A sheet never read would look as if it had no notes or keywords.
    if (readFailure_) {
        return "The Ulysses library could not be read completely. Read it again, then sync.";
    }
    return std::nullopt;
}

void OVUlyssesEngine::UpdateProject(const std::string& rootFolders, const std::string& representationJson,
                                    const std::string& ignoredIds) {
    if (updateRunning) {
        return;  // the running update keeps its handlers; the bridge answers the caller
    }
    const std::optional<Json::Value> representation = JsonParse(representationJson);
    if (const std::optional<std::string> refusal = UpdateRefusal(Split(rootFolders, ",", true), representation)) {
        RefuseUpdate(*refusal);
        return;
    }
    updateRunning = true;
    SetRootFolders(rootFolders);
    externalIdByLocalId.clear();
    updateFailures_.clear();
    EnsureAuthorised();
    DiffRepresentation(*representation, Split(ignoredIds, ",", true));
    QueueManuscriptReads();
}

// --- the diff ---------------------------------------------------------------------------

void OVUlyssesEngine::AdjustForIgnored(const std::string& rootId, const std::vector<std::string>& ignoredIds,
                                       const Json::Value& localDocuments, const Json::Value& externalDocuments,
                                       Walk& local, const Walk& external) const {
    // Ignored items still take up places in Ulysses, although the page may not list them. This
    // method slots them into a copy of the page's child list and renumbers the siblings, so that
    // the indices compare like with like. Example: Ulysses has sheets [x, a], x is ignored and the
    // page lists [a]. Unadjusted, a would be 0 against 1 and be moved; with x slotted in first, a
    // becomes 1 and stays put.
    std::map<std::string, std::vector<std::string>> ignoredByParent;
    for (const std::string& id : ignoredIds) {
        const auto placement = external.placements.find(id);
        // The root and items without a parent have no siblings to shift. Identifiers unknown to
        // the Ulysses side drop out here too, so the lookups with at() in the sort below cannot
        // fail.
        if (placement != external.placements.end() && id != rootId && !placement->second.parentId.empty()) {
            std::vector<std::string>& list = ignoredByParent[placement->second.parentId];
            if (std::find(list.begin(), list.end(), id) == list.end()) {
                list.push_back(id);
            }
        }
    }
    static const std::vector<std::string> kNone;
    for (auto& [parent, ignored] : ignoredByParent) {
        // Items with higher indices go in first. Once inserted they are part of the list and serve
        // as neighbours when the next ignored item looks for its place.
        std::stable_sort(ignored.begin(), ignored.end(), [&external](const std::string& a, const std::string& b) {
            return external.placements.at(a).index > external.placements.at(b).index;
        });
        const auto localList = local.childLists.find(parent);
        // A copy, so local.childLists keeps the page's own order; the method writes its outcome to
        // the placements alone. A parent the page does not have starts from an empty list.
        std::vector<std::string> list = localList == local.childLists.end() ? kNone : localList->second;
        const auto externalList = external.childLists.find(parent);
        const std::vector<std::string>& theirs =
            externalList == external.childLists.end() ? kNone : externalList->second;
        for (const std::string& x : ignored) {
            // Listed there already: counted once, where the page put it.
            if (std::find(list.begin(), list.end(), x) != list.end()) {
                continue;
            }
            // The siblings before and after x on the Ulysses side decide where it goes. Were x not
            // found, at would equal the size, and every sibling would count as before it.
            const std::size_t at =
                static_cast<std::size_t>(std::find(theirs.begin(), theirs.end(), x) - theirs.begin());
            const std::unordered_set<std::string> before(theirs.begin(), theirs.begin() + std::min(at, theirs.size()));
            const std::unordered_set<std::string> after(
                at + 1 < theirs.size() ? theirs.begin() + static_cast<std::ptrdiff_t>(at + 1) : theirs.end(),
                theirs.end());
            // A gap's score is the number of list entries on the correct side of x. In front of
            // the whole list, that is the number of entries which follow x in Ulysses.
            std::int64_t score = 0;
            for (const std::string& entry : list) {
                score += after.count(entry);
            }
            std::int64_t best = score;
            std::size_t bestAt = 0;
            for (std::size_t k = 1; k <= list.size(); ++k) {
                // Stepping over an entry gains a point if it belongs before x and loses one if it
                // belongs after; entries unknown to Ulysses change nothing. With theirs [a, x, b]
                // and the list [a, b], the gaps score 1, 2, 1, so x lands between them. The casts
                // keep the subtraction signed, as count() is unsigned.
                score += static_cast<std::int64_t>(before.count(list[k - 1])) -
                         static_cast<std::int64_t>(after.count(list[k - 1]));
                // The strict comparison keeps the earliest of equal gaps. With theirs [a, x, b]
                // and the list [a, n, b], where n is new, the scores are 1, 2, 2, 1 and x goes
                // directly after a.
                if (score > best) {
                    best = score;
                    bestAt = k;
                }
            }
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(bestAt), x);
        }
        std::int32_t groups = 0;
        std::int32_t others = 0;
        for (const std::string& entry : list) {
            // The page's type wins where it has the document; an ignored item absent from the page
            // gets its type from the Ulysses side.
            const bool group = JsonFind(localDocuments, entry) != nullptr ? IsGroupIn(localDocuments, entry)
                                                                           : IsGroupIn(externalDocuments, entry);
            // For an ignored item that the page lacks, this creates a placement with an index but
            // no parent. DiffRepresentation filters those out by their empty parentId.
            local.placements[entry].index = group ? groups++ : others++;
        }
    }
}

void OVUlyssesEngine::DiffRepresentation(const Json::Value& representation,
                                         const std::vector<std::string>& ignoredIds) {
    // Queues the structural changes root by root, as trash, then create, then move, and leaves the
    // properties of items known to both sides to DiffDocuments. Nothing is sent from here
    // directly; the Queue methods add tasks.
    const std::vector<std::string> roots = RootFolderList();
    const std::set<std::string> rootSet(roots.begin(), roots.end());
    const std::set<std::string> ignored(ignoredIds.begin(), ignoredIds.end());
    const Json::Value& localDocuments = JsonGetObject(representation, "documents");
    const Json::Value& externalDocuments = JsonGetObject(manuscriptTree, "documents");

    std::vector<std::pair<Walk, Walk>> walks(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        BuildWalk(representation, roots[i], walks[i].first);
        BuildWalk(manuscriptTree, roots[i], walks[i].second);
        // This must come before localAll is filled, because the placements copied there are the
        // adjusted ones.
        AdjustForIgnored(roots[i], ignoredIds, localDocuments, externalDocuments, walks[i].first, walks[i].second);
    }
    // Placements over all synced roots together, so that an item moved from
    // one root to another is moved, not trashed and made again without its text.
    std::map<std::string, OVUlyssesItemPlacement> localAll;
    std::map<std::string, OVUlyssesItemPlacement> externalAll;
    for (const auto& [local, external] : walks) {
        for (const auto& [id, placement] : local.placements) {
            if (!rootSet.count(id) && !placement.parentId.empty()) {
                localAll[id] = placement;
            }
        }
        for (const auto& [id, placement] : external.placements) {
            if (!rootSet.count(id) && !placement.parentId.empty()) {
                externalAll[id] = placement;
            }
        }
    }
    // Roots are the fixed frame of the sync and ignored items are off limits, so neither is
    // trashed, created or moved.
    const auto leftAlone = [&](const std::string& id) { return rootSet.count(id) != 0 || ignored.count(id) != 0; };

    for (const auto& [local, external] : walks) {
        for (const auto& [id, placement] : external.placements) {
            // The test is against localAll and not this root's own walk, so an item that now sits
            // under another root is kept. The contents of a removed folder get trash tasks of
            // their own, as they too are absent from localAll.
            if (!leftAlone(id) && !placement.parentId.empty() && !localAll.count(id)) {
                QueueTrash(id);
            }
        }
        // The identifiers run from parent to child, so a new folder's creation is queued before
        // that of its contents, whose commands need the folder's Ulysses identifier.
        for (const std::string& id : local.ids) {
            if (leftAlone(id) || externalAll.count(id)) {
                continue;
            }
            const OVUlyssesItemPlacement& placement = local.placements.at(id);
            const Json::Value& document = MemberOf(localDocuments, id);
            if (JsonGetString(document, "type") == "Folder") {
                QueueNewGroup(id, placement.parentId, placement.index, TextOr(MemberOf(document, "label")),
                              document);
            } else {
                QueueNewSheet(id, placement.parentId, placement.index, document);
            }
        }
        for (const std::string& id : local.ids) {
            if (leftAlone(id)) {
                continue;
            }
            const auto theirs = externalAll.find(id);
            const OVUlyssesItemPlacement& ours = local.placements.at(id);
            // A different parent or a different index is enough for a move. Items missing from
            // externalAll were queued as new above, with their position already in the create
            // command.
            if (theirs != externalAll.end() && !(theirs->second == ours)) {
                QueueMove(id, ours.parentId, ours.index);
            }
        }
    }
    DiffDocuments(localDocuments, externalDocuments, ignoredIds);
}

void OVUlyssesEngine::DiffDocuments(const Json::Value& localDocuments, const Json::Value& externalDocuments,
                                    const std::vector<std::string>& ignoredIds) {
    const std::set<std::string> ignored(ignoredIds.begin(), ignoredIds.end());
    for (const std::string& id : localDocuments.getMemberNames()) {
        const Json::Value* external = JsonFind(externalDocuments, id);
        const Json::Value& local = localDocuments[id];
        // Items found on one side alone are skipped: new ones have no Ulysses identifier yet, and
        // OnItemCreated compares their properties once they do.
        if (external != nullptr && external->isObject() && local.isObject() && !ignored.count(id)) {
            DiffItemProperties(id, local, *external);
        }
    }
}

void OVUlyssesEngine::QueueTrash(const std::string& id) {
    AddTask(kUlyssesLevelUpdate, id + "-trash", [this, id] { Trash(id); });
}

// The parent is captured as the page knows it and translated when the task runs. If the parent is
// new as well, its Ulysses identifier does not exist yet at the time of queueing.
void OVUlyssesEngine::QueueNewGroup(const std::string& localId, const std::string& parentId, std::int32_t index,
                                    const std::string& name, const Json::Value& document) {
    AddTask(kUlyssesLevelUpdate, localId + "-create",
            [this, localId, parentId, index, name, document] { NewGroup(localId, parentId, index, name, document); });
}

void OVUlyssesEngine::QueueNewSheet(const std::string& localId, const std::string& groupId, std::int32_t index,
                                    const Json::Value& document) {
    AddTask(kUlyssesLevelUpdate, localId + "-create",
            [this, localId, groupId, index, document] { NewSheet(localId, groupId, index, document); });
}

void OVUlyssesEngine::QueueMove(const std::string& id, const std::string& targetGroup, std::int32_t index) {
    AddTask(kUlyssesLevelUpdate, id + "-move", [this, id, targetGroup, index] { Move(id, targetGroup, index); });
}

// --- item commands --------------------------------------------------------------------

OVUlyssesCommandCallback OVUlyssesEngine::ChangeAnswer(const char* action, const std::string& itemId) {
    return [this, action, itemId](bool success, const OVXCallbackParameters& parameters) {
        OnChangeResponse(action, itemId, success, parameters);
    };
}

namespace {

// An identifier without a mapping is returned unchanged, because items that existed before the
// update go by the same identifier on both sides. After "L1" was created as "U7", "L1" gives "U7"
// while an existing "G3" stays "G3".
std::string Translated(const std::map<std::string, std::string>& externalIdByLocalId, const std::string& id) {
    const auto found = externalIdByLocalId.find(id);
    return found == externalIdByLocalId.end() ? id : found->second;
}

}  // namespace

void OVUlyssesEngine::Trash(const std::string& id) {
    SendCommand("trash", {{"id", id}}, ChangeAnswer("trash", id));
}

void OVUlyssesEngine::Move(const std::string& id, const std::string& targetGroup, std::int32_t index) {
    SendCommand("move",
                {{"id", id}, {"targetGroup", Translated(externalIdByLocalId, targetGroup)},
                 {"index", std::to_string(index)}},
                ChangeAnswer("move", id));
}

// The sheet starts with empty text. Its title, keywords and notes follow as separate tasks from
// OnItemCreated, which is why the document travels along in the callback.
void OVUlyssesEngine::NewSheet(const std::string& localId, const std::string& groupId, std::int32_t index,
                               const Json::Value& document) {
    SendCommand("new-sheet",
                {{"text", ""}, {"group", Translated(externalIdByLocalId, groupId)}, {"index", std::to_string(index)}},
                [this, localId, document](bool success, const OVXCallbackParameters& parameters) {
                    OnItemCreated(localId, document, success, parameters);
                });
}

void OVUlyssesEngine::NewGroup(const std::string& localId, const std::string& parentId, std::int32_t index,
                               const std::string& name, const Json::Value& document) {
    SendCommand("new-group",
                {{"name", name}, {"parent", Translated(externalIdByLocalId, parentId)},
                 {"index", std::to_string(index)}},
                [this, localId, document](bool success, const OVXCallbackParameters& parameters) {
                    OnItemCreated(localId, document, success, parameters);
                });
}

void OVUlyssesEngine::SetTitle(const std::string& type, const std::string& id, const std::string& title,
                               const std::string& titleType) {
    if (type == "Folder" || type == "DraftFolder") {
        SendCommand("set-group-title", {{"group", id}, {"title", title}}, ChangeAnswer("set-group-title", id));
    } else {
        SendCommand("set-sheet-title",
                    {{"sheet", id}, {"title", title}, {"type", titleType.empty() ? "comment" : titleType}},
                    ChangeAnswer("set-sheet-title", id));
    }
}

void OVUlyssesEngine::RemoveKeywords(const std::string& id, const std::vector<std::string>& keywords) {
    SendCommand("remove-keywords", {{"id", id}, {"keywords", Join(keywords, ",")}},
                ChangeAnswer("remove-keywords", id));
}

void OVUlyssesEngine::AttachKeywords(const std::string& id, const std::vector<std::string>& keywords) {
    SendCommand("attach-keywords", {{"id", id}, {"keywords", Join(keywords, ",")}},
                ChangeAnswer("attach-keywords", id));
}

void OVUlyssesEngine::UpdateNotes(const std::string& id, const std::string& propertyName, const std::string& value) {
    const std::int32_t index = GetNoteIndex(id, propertyName);
    const std::string text = NoteTextForProperty(propertyName, value);
    if (index < 0) {
        SendCommand("attach-note", {{"id", id}, {"text", text}}, ChangeAnswer("attach-note", id));
    } else {
        SendCommand("update-note", {{"id", id}, {"index", std::to_string(index)}, {"text", text}},
                    ChangeAnswer("update-note", id));
    }
}

void OVUlyssesEngine::OnItemCreated(const std::string& localId, const Json::Value& document, bool success,
                                    const OVXCallbackParameters& parameters) {
    const auto target = parameters.find("targetId");
    // Without an identifier the new item cannot be named to the page or to Ulysses.
    if (!success || target == parameters.end() || target->second.empty()) {
        OnChangeResponse(JsonGetString(document, "type") == "Folder" ? "new-group" : "new-sheet", localId, false,
                         parameters);
        return;
    }
    const std::string targetId = target->second;
    externalIdByLocalId[localId] = targetId;
    DiffItemProperties(targetId, document, Json::Value());
}

// Compares one item and queues a task for each difference. It serves items present on both sides,
// and new ones, for which external is null and their values count as empty.
void OVUlyssesEngine::DiffItemProperties(const std::string& externalId, const Json::Value& local,
                                         const Json::Value& external) {
    if (!local.isObject()) {
        return;
    }
    const bool present = external.isObject();
    const std::string type = TextOr(MemberOf(local, "type"));
    // The main root folder carries this type, so its title is left untouched.
    if (type == "DraftFolder") {
        return;
    }
    const std::optional<std::string> label = TextOf(MemberOf(local, "label"));
    const std::string theirLabel = present ? TextOr(MemberOf(external, "label")) : std::string();
    // A missing label means no statement about the title, while an empty one is a value: ""
    // against "Draft" queues a task that clears the title, and "" on a new item queues nothing.
    if (label && *label != theirLabel) {
        const std::string titleType = present ? TextOr(MemberOf(external, "titleType")) : std::string();
        AddTask(kUlyssesLevelUpdate, externalId + "-title",
                [this, type, externalId, title = *label, titleType] { SetTitle(type, externalId, title, titleType); });
    }
    // Folders are compared by title alone; keywords and notes belong to sheets.
    if (type == "Folder") {
        return;
    }
    DiffKeywords(externalId, MemberOf(local, "keywords"),
                 present ? MemberOf(external, "keywords") : Json::Value(Json::arrayValue));
    const Json::Value& ours = JsonGetObject(local, "properties");
    const Json::Value& theirs = present ? JsonGetObject(external, "properties") : JsonGetObject(Json::Value(), "");
    // The loop runs over the page's names, so a property that exists in Ulysses but not on the
    // page stays as it is.
    for (const std::string& rawName : ours.getMemberNames()) {
        // Compared as the notes read back, and only names that read back as
        // themselves, or every sync would add another note.
        const std::string name = Trim(rawName, kBlanks);
        if (name == "title" || name == "label" || !IsWritablePropertyName(name)) {
            continue;
        }
        const std::optional<std::string> value = TextOf(ours[rawName]);
        if (!value) {
            continue;
        }
        // Both values are trimmed before comparing: " Done " against "Done" queues nothing. An
        // empty value against a missing note is equal too, so no empty note is attached.
        const std::string wanted = Trim(*value, kBlanks);
        const Json::Value* stored = JsonFind(theirs, name);
        const std::string current = stored == nullptr ? std::string() : Trim(TextOr(*stored), kBlanks);
        if (wanted != current) {
            AddTask(
                kUlyssesLevelUpdate, externalId + "-" + name,
                [this, externalId, name, wanted] { UpdateNotes(externalId, name, wanted); },
                PropertyTaskKey(externalId, name));
        }
    }
}

void OVUlyssesEngine::DiffKeywords(const std::string& externalId, const Json::Value& local,
                                   const Json::Value& external) {
    const std::vector<std::string> ours = JsonArrayToStrings(local);
    const std::vector<std::string> theirs = JsonArrayToStrings(external);
    // Removes one occurrence per taken keyword, so duplicates are counted and order is ignored.
    // With ours [a, a, b] and theirs [a, c], c is removed and a and b are added. The first list is
    // passed by value, which leaves the caller's intact.
    const auto without = [](std::vector<std::string> from, const std::vector<std::string>& taken) {
        for (const std::string& keyword : taken) {
            if (const auto found = std::find(from.begin(), from.end(), keyword); found != from.end()) {
                from.erase(found);
            }
        }
        return from;
    };
    const std::vector<std::string> toRemove = without(theirs, ours);
    const std::vector<std::string> toAdd = without(ours, theirs);
    if (!toRemove.empty()) {
        AddTask(kUlyssesLevelUpdate, externalId + "-deleteKeywords",
                [this, externalId, toRemove] { RemoveKeywords(externalId, toRemove); });
    }
    if (!toAdd.empty()) {
        AddTask(kUlyssesLevelUpdate, externalId + "-addKeywords",
                [this, externalId, toAdd] { AttachKeywords(externalId, toAdd); });
    }
}

// --- the result ---------------------------------------------------------------------------

void OVUlyssesEngine::FinishProjectUpdate() {
    if (completionHandler && !manuscriptTree.isNull()) {
        Json::Value mapping(Json::arrayValue);
        for (const auto& [localId, externalId] : externalIdByLocalId) {
            Json::Value pair(Json::objectValue);
            pair["localId"] = localId;
            pair["externalId"] = externalId;
            mapping.append(pair);
        }
        Json::Value result(Json::objectValue);
        result["localToExternalIds"] = mapping;
        // A re-read that lost a root would show its items as gone; say so
        // instead, while still naming the items made.
        bool complete = !mainRootReadFailed && !readFailure_;
        for (const std::string& root : RootFolderList()) {
            complete = complete && JsonGetObject(manuscriptTree, "documents").isMember(root);
        }
        std::vector<std::string> errors = updateFailures_;
        constexpr std::size_t kListed = 3;
        if (errors.size() > kListed) {
            const std::size_t more = errors.size() - kListed;
            errors.resize(kListed);
            errors.push_back(std::string("And ").append(std::to_string(more)).append(" more."));
        }
        if (!complete) {
            errors.push_back(readFailure_.value_or("The Ulysses library could not be read again after the update."));
        } else {
            // What Ulysses holds now, refused changes or not.
            result["externalRep"] = manuscriptTree;
        }
        result["success"] = errors.empty();
        if (!errors.empty()) {
            result["error"] = Join(errors, " ");
        }
        if (!CallOut(completionHandler, JsonWriteCompact(result))) {
            return;
        }
    }
    ResetCountersWhenIdle();
}
