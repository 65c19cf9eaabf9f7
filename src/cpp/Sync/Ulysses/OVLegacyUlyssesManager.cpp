/*
 * Converts Ulysses items into the nested representation, merges converted roots into
 * manuscriptTree, and flattens one root's tree for the diff. Conversion fills two structures side
 * by side: a flat "documents" map and a tree whose nodes hold just an id and children.
 * MergeRootItem puts such a result at its root's position, and HasRootEntry and BuildWalk read the
 * same shape back, going to "documents" for what an item is.
 */
#include "Sync/Ulysses/OVLegacyUlyssesManager.h"

#include <unordered_set>

#include "Util/JsonUtils.h"

namespace {

// Answers "" for a missing id as well as for one that TextOf cannot read; callers take "" as a
// node to ignore.
std::string NodeId(const Json::Value& node) {
    const Json::Value* id = JsonFind(node, "id");
    return id == nullptr ? std::string() : OVUlyssesEngine::TextOf(*id).value_or(std::string());
}

}  // namespace

OVLegacyUlyssesManager::OVLegacyUlyssesManager() : OVUlyssesEngineOf(false, false) {}

OVLegacyUlyssesManager::~OVLegacyUlyssesManager() = default;

// --- conversion -------------------------------------------------------------------------

Json::Value OVLegacyUlyssesManager::ConvertTree(const Json::Value& input, bool topLevel) {
    Json::Value documents(Json::objectValue);
    Json::Value tree(Json::objectValue);
    // A top-level input is a list whose items go under a node without an id; otherwise the input
    // is one item, and its node becomes the tree itself.
    if (topLevel) {
        tree["children"] = Json::Value(Json::arrayValue);
        if (input.isArray()) {
            for (const Json::Value& item : input) {
                if (std::optional<Json::Value> node = ConvertItem(item, documents)) {
                    tree["children"].append(std::move(*node));
                }
            }
        }
    } else {
        const std::optional<std::string> identifier = TextOf(MemberOf(input, "identifier"));
        if (std::optional<Json::Value> node = ConvertItem(input, documents)) {
            tree = std::move(*node);
            // Set after the conversion, because ConvertItem assigns a whole document entry and
            // would overwrite a type put there earlier.
            if (identifier && *identifier == mainRootFolderId) {
                documents[*identifier]["type"] = "DraftFolder";
            }
        } else {
            // This node has an id but no "children", so once merged it is not a root entry to
            // HasRootEntry.
            tree["id"] = identifier.value_or(std::string());
        }
    }
    Json::Value result(Json::objectValue);
    result["documents"] = std::move(documents);
    result["documentTree"] = std::move(tree);
    return result;
}

// Works depth first and records the item's document before its children's. An item whose header
// cannot be read is left out together with everything below it.
std::optional<Json::Value> OVLegacyUlyssesManager::ConvertItem(const Json::Value& item, Json::Value& documents) {
    std::optional<ItemHeader> header = ReadItemHeader(item);
    if (!header) {
        return std::nullopt;
    }
    Json::Value node(Json::objectValue);
    node["id"] = header->identifier;
    node["children"] = Json::Value(Json::arrayValue);
    documents[header->identifier] = std::move(header->document);
    if (header->mayHaveChildren) {
        // Sheets come before containers in the node's children, whatever their order in the input.
        for (const char* key : {"sheets", "containers"}) {
            for (const Json::Value& child : JsonGetArray(item, key)) {
                if (std::optional<Json::Value> childNode = ConvertItem(child, documents)) {
                    node["children"].append(std::move(*childNode));
                }
            }
        }
    }
    return node;
}

// --- the manuscript ----------------------------------------------------------------------

Json::Value OVLegacyUlyssesManager::EmptyManuscript() const {
    Json::Value tree(Json::objectValue);
    tree["documents"] = Json::Value(Json::objectValue);
    tree["documentTree"]["children"] = Json::Value(Json::arrayValue);
    return tree;
}

void OVLegacyUlyssesManager::MergeRootItem(const std::string& /*rootId*/, Json::Value&& converted) {
    const Json::Value* documents = JsonFind(manuscriptTree, "documents");
    const Json::Value* top = JsonFind(manuscriptTree, "documentTree");
    // An unusable manuscript is started afresh, which also drops the roots merged into it before.
    if (documents == nullptr || !documents->isObject() || top == nullptr || !top->isObject()) {
        manuscriptTree = EmptyManuscript();
    }
    // The older engine places a root by the identifier of its answer's node.
    const Json::Value& node = JsonGetObject(converted, "documentTree");
    const std::int32_t position = RootPosition(NodeId(node));
    // Nothing is merged for an unknown root, neither its node nor its documents.
    if (position < 0 || NodeId(node).empty()) {
        return;
    }
    Json::Value& children = manuscriptTree["documentTree"]["children"];
    if (!children.isArray()) {
        children = Json::Value(Json::arrayValue);
    }
    const std::vector<std::string> roots = RootFolderList();
    // Fills the list up to the position with nodes that have only an id, so roots may arrive in
    // any order. With 1 child present and position 3, slots 1, 2 and 3 are appended, and slot 3 is
    // then replaced by the real node.
    for (auto at = static_cast<std::int32_t>(children.size());
         at <= position && static_cast<std::size_t>(at) < roots.size(); ++at) {
        Json::Value placeholder(Json::objectValue);
        placeholder["id"] = roots[static_cast<std::size_t>(at)];
        children.append(placeholder);
    }
    // The list can still be too short when the position lies beyond the root list; indexing past
    // the end would make jsoncpp grow the array.
    if (static_cast<Json::ArrayIndex>(position) < children.size()) {
        children[static_cast<Json::ArrayIndex>(position)] = node;
    }
    if (!JsonFind(converted, "documents") || !converted["documents"].isObject()) {
        return;
    }
    Json::Value& from = converted["documents"];
    Json::Value& into = manuscriptTree["documents"];
    for (const std::string& id : from.getMemberNames()) {
        // Swapping avoids copying each document. Entries are added or replaced, and those of items
        // no longer in the tree stay.
        into[id].swap(from[id]);
    }
}

// --- the diff's walk ---------------------------------------------------------------------

const Json::Value* OVLegacyUlyssesManager::FindRootNode(const Json::Value& documentTree, const std::string& rootId) {
    // The answer points into documentTree, so it is valid only while that value lives unchanged.
    for (const Json::Value& node : JsonGetArray(documentTree, "children")) {
        const Json::Value* id = JsonFind(node, "id");
        if (id != nullptr && id->isString() && id->asString() == rootId) {
            return &node;
        }
    }
    return nullptr;
}

bool OVLegacyUlyssesManager::HasRootEntry(const Json::Value& representation, const std::string& rootId) const {
    const Json::Value* node = FindRootNode(JsonGetObject(representation, "documentTree"), rootId);
    const Json::Value* children = node == nullptr ? nullptr : JsonFind(*node, "children");
    // The array tells a merged root from a placeholder; an empty one still counts as an entry.
    return children != nullptr && children->isArray();
}

// Lists the tree in reading order with an explicit stack: a root R with children A and B, where A
// holds C, gives R, A, C, B. A repeated identifier is expanded only where it is met first.
void OVLegacyUlyssesManager::BuildWalk(const Json::Value& representation, const std::string& rootId,
                                       Walk& walk) const {
    walk = Walk();
    const Json::Value* root = FindRootNode(JsonGetObject(representation, "documentTree"), rootId);
    if (root == nullptr) {
        return;
    }
    const Json::Value& documents = JsonGetObject(representation, "documents");
    std::unordered_set<std::string> seen;
    std::vector<const Json::Value*> stack{root};
    std::vector<const Json::Value*> children;
    while (!stack.empty()) {
        const Json::Value* node = stack.back();
        stack.pop_back();
        const std::string id = NodeId(*node);
        if (id.empty() || !seen.insert(id).second) {
            continue;
        }
        walk.ids.push_back(id);
        // Children got their placement from their parent before they were pushed, so this adds a
        // default one for the root alone.
        walk.placements.try_emplace(id, OVUlyssesItemPlacement{});
        std::vector<std::string>& list = walk.childLists[id];
        std::int32_t groups = 0;
        std::int32_t others = 0;
        children.clear();
        for (const Json::Value& child : JsonGetArray(*node, "children")) {
            const std::string childId = NodeId(child);
            if (childId.empty()) {
                continue;
            }
            list.push_back(childId);
            // Groups and other items are numbered separately: a group, a sheet and a second group
            // get 0, 0 and 1. A repeated identifier keeps the placement written last.
            walk.placements[childId] = {id, IsGroupIn(documents, childId) ? groups++ : others++};
            children.push_back(&child);
        }
        // Pushed in reverse so that the first child is popped first.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}
