/*
 * Converts Ulysses library items into the flat form that the page uses, and flattens such trees
 * for the engine's diff. ConvertTree and its helpers turn nested items into "documents", keyed by
 * identifier, and "documentSac", which holds each item's parent and children. MergeRootItem then
 * swaps one root's result into the shared manuscriptTree. For the diff, BuildWalk first collects
 * the identifiers below a root and derives placements and child lists from them; these steps read
 * children through ForEachChildId and so skip the same unusable entries.
 */
#include "Sync/Ulysses/OVUlyssesManager.h"

#include <algorithm>
#include <unordered_set>

#include "Util/JsonUtils.h"

namespace {

// An unknown identifier gives a shared empty array, so callers can loop over the returned
// reference without a check of their own.
const Json::Value& ChildrenOf(const Json::Value& sac, const std::string& id) {
    static const Json::Value none(Json::arrayValue);
    const Json::Value* entry = JsonFind(sac, id);
    return entry == nullptr ? none : JsonGetArray(*entry, "children");
}

// Child identifiers as text; entries without a text form, or empty, name nothing.
template <typename Visit>
void ForEachChildId(const Json::Value& sac, const std::string& id, Visit visit) {
    for (const Json::Value& child : ChildrenOf(sac, id)) {
        std::optional<std::string> text = OVUlyssesEngine::TextOf(child);
        if (text && !text->empty()) {
            visit(*text);
        }
    }
}

}  // namespace

OVUlyssesManager::OVUlyssesManager() : OVUlyssesEngineOf(true, true) {}

OVUlyssesManager::~OVUlyssesManager() = default;

// --- conversion -------------------------------------------------------------------------

Json::Value OVUlyssesManager::ConvertTree(const Json::Value& input, bool topLevel) {
    Json::Value documents(Json::objectValue);
    Json::Value links(Json::objectValue);
    // Top-level input is an array whose items are listed under "treeRoot". Otherwise the input is
    // a single item: it names "treeRoot" as its parent, but no such entry is made, as
    // MergeRootItem looks after that list itself.
    if (topLevel) {
        Json::Value& top = links["treeRoot"];
        top["children"] = Json::Value(Json::arrayValue);
        top["super"] = Json::Value();
        if (input.isArray()) {
            for (const Json::Value& item : input) {
                if (std::optional<std::string> id = ConvertItem(item, documents, links, "treeRoot")) {
                    links["treeRoot"]["children"].append(*id);
                }
            }
        }
    } else if (std::optional<std::string> id = ConvertItem(input, documents, links, "treeRoot");
               id && *id == mainRootFolderId) {
        // The main root is marked so that DiffItemProperties leaves its title alone.
        documents[*id]["type"] = "DraftFolder";
    }
    Json::Value result(Json::objectValue);
    result["documents"] = std::move(documents);
    result["documentSac"] = std::move(links);
    return result;
}

std::optional<std::string> OVUlyssesManager::ConvertItem(const Json::Value& item, Json::Value& documents,
                                                         Json::Value& links, const std::string& parent) {
    std::optional<ItemHeader> header = ReadItemHeader(item);
    // An item without a readable header is dropped together with its contents, and the empty
    // return keeps the caller from listing it as a child.
    if (!header) {
        return std::nullopt;
    }
    const std::string& id = header->identifier;
    documents[id] = std::move(header->document);
    Json::Value& link = links[id];
    link = Json::Value(Json::objectValue);
    link["super"] = parent;
    // The link has to be complete before the children are converted, because ConvertChildren
    // appends to this array.
    link["children"] = Json::Value(Json::arrayValue);
    if (header->mayHaveChildren) {
        ConvertChildren(item, documents, links, id);
    }
    return id;
}

void OVUlyssesManager::ConvertChildren(const Json::Value& item, Json::Value& documents, Json::Value& links,
                                       const std::string& parent) {
    // Sheets come before containers in the child list: sheets [s1, s2] and containers [g1] give
    // [s1, s2, g1].
    for (const char* key : {"sheets", "containers"}) {
        for (const Json::Value& child : JsonGetArray(item, key)) {
            if (std::optional<std::string> id = ConvertItem(child, documents, links, parent)) {
                links[parent]["children"].append(*id);
            }
        }
    }
}

// --- the manuscript ----------------------------------------------------------------------

Json::Value OVUlyssesManager::EmptyManuscript() const {
    Json::Value tree(Json::objectValue);
    tree["documents"] = Json::Value(Json::objectValue);
    Json::Value& top = tree["documentSac"]["treeRoot"];
    top["super"] = Json::Value();
    top["children"] = Json::Value(Json::arrayValue);
    return tree;
}

void OVUlyssesManager::MergeRootItem(const std::string& rootId, Json::Value&& converted) {
    const Json::Value* documents = JsonFind(manuscriptTree, "documents");
    const Json::Value* sac = JsonFind(manuscriptTree, "documentSac");
    // A tree missing either part, such as a null one, is replaced as a whole, since the two parts
    // describe the same items.
    if (documents == nullptr || !documents->isObject() || sac == nullptr || !sac->isObject()) {
        manuscriptTree = EmptyManuscript();
    }
    const std::int32_t position = RootPosition(rootId);
    // An identifier that is not among the chosen roots adds nothing to the tree.
    if (position < 0) {
        return;
    }
    for (const char* part : {"documents", "documentSac"}) {
        if (!JsonFind(converted, part) || !converted[part].isObject()) {
            continue;
        }
        Json::Value& from = converted[part];
        Json::Value& into = manuscriptTree[part];
        for (const std::string& id : from.getMemberNames()) {
            // Swapping avoids copying whole documents and replaces what an earlier read stored
            // under the same identifier. The converted value is used up by this.
            into[id].swap(from[id]);
        }
    }
    Json::Value& top = manuscriptTree["documentSac"]["treeRoot"];
    if (!top.isObject()) {
        top = Json::Value(Json::objectValue);
        top["super"] = Json::Value();
    }
    Json::Value& children = top["children"];
    if (!children.isArray()) {
        children = Json::Value(Json::arrayValue);
    }
    const std::vector<std::string> roots = RootFolderList();
    // Fills the list up to this root's position, so the order follows the chosen roots even if the
    // reads finish in another order. With roots [A, B, C] and C merged first, A, B and C are
    // appended, and merging A later adds nothing. A listed root may thus not have been read yet,
    // which is why UpdateRefusal looks for its document and child list instead.
    for (auto at = static_cast<std::int32_t>(children.size());
         at <= position && static_cast<std::size_t>(at) < roots.size(); ++at) {
        children.append(roots[static_cast<std::size_t>(at)]);
    }
}

// --- the diff's walk ---------------------------------------------------------------------

std::vector<std::string> OVUlyssesManager::CollectSubtreeIds(const Json::Value& sac, const std::string& rootId) {
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    // An explicit stack takes the place of recursion, so a deeply nested tree cannot exhaust the
    // call stack.
    std::vector<std::string> stack{rootId};
    std::vector<std::string> children;
    while (!stack.empty()) {
        std::string id = std::move(stack.back());
        stack.pop_back();
        if (!seen.insert(id).second) {
            continue;  // listed twice, or a loop in the page's tree
        }
        children.clear();
        ForEachChildId(sac, id, [&children](const std::string& child) { children.push_back(child); });
        // Pushed in reverse so that the first child is popped first. For r with children [a, b]
        // and a with [c], the result is r, a, c, b: parents precede their contents, which the
        // create tasks rely on.
        stack.insert(stack.end(), children.rbegin(), children.rend());
        ids.push_back(std::move(id));
    }
    return ids;
}

std::map<std::string, OVUlyssesItemPlacement> OVUlyssesManager::BuildPlacements(const Json::Value& sac,
                                                                                const Json::Value& documents,
                                                                                const std::vector<std::string>& ids) {
    std::map<std::string, OVUlyssesItemPlacement> placements;
    for (const std::string& id : ids) {
        // Gives the root an entry with no parent and keeps what a parent has already written for
        // its child. Each collected identifier thus has a placement, and DiffRepresentation can
        // use at().
        placements.try_emplace(id, OVUlyssesItemPlacement{});
        std::int32_t groups = 0;
        std::int32_t others = 0;
        ForEachChildId(sac, id, [&](const std::string& child) {
            // Groups and other items have separate counters that start at 0 under each parent: the
            // children [s1, g1, s2], with g1 a folder, get 0, 0 and 1. If an item is listed more
            // than once, the last listing wins.
            placements[child] = {id, IsGroupIn(documents, child) ? groups++ : others++};
        });
    }
    return placements;
}

std::map<std::string, std::vector<std::string>> OVUlyssesManager::BuildChildLists(
    const Json::Value& sac, const std::vector<std::string>& ids) {
    std::map<std::string, std::vector<std::string>> lists;
    for (const std::string& id : ids) {
        // Creates the entry even for an item without children, so a childless item has an empty
        // list and not a missing one.
        std::vector<std::string>& list = lists[id];
        ForEachChildId(sac, id, [&list](const std::string& child) { list.push_back(child); });
    }
    return lists;
}

bool OVUlyssesManager::HasRootEntry(const Json::Value& representation, const std::string& rootId) const {
    const Json::Value* entry = JsonFind(JsonGetObject(representation, "documentSac"), rootId);
    const Json::Value* children = entry == nullptr ? nullptr : JsonFind(*entry, "children");
    // An empty array is enough. It tells a folder that was read and has no contents from one for
    // which there is no child list.
    return children != nullptr && children->isArray();
}

void OVUlyssesManager::BuildWalk(const Json::Value& representation, const std::string& rootId, Walk& walk) const {
    const Json::Value& sac = JsonGetObject(representation, "documentSac");
    walk.ids = CollectSubtreeIds(sac, rootId);
    walk.placements = BuildPlacements(sac, JsonGetObject(representation, "documents"), walk.ids);
    walk.childLists = BuildChildLists(sac, walk.ids);
}
