/*
 * Turns a binder's items into a flat store, builds the edited tree out of it and then deals with
 * what is left. Both entry points share one fixed sequence and differ only in how they read the
 * tree: one follows identifiers through a flat map of nodes, the other walks nested entries. The
 * shared state is DetachedItems, whose remaining map owns the items not placed yet. Placing an
 * item moves it out and erases its key, and the later steps rely on this to tell leftovers from
 * placed items.
 */
#include "Sync/Scrivener/ScrivenerBinderRebuild.h"

#include <functional>

#include "Sync/Scrivener/ScrivenerWriteCheck.h"
#include "Util/JsonUtils.h"
#include "Util/Log.h"
#include "Util/StringUtils.h"

namespace scrivener {

using TWLibrary::TWXmlElement;

namespace {

const Json::Value kNoDocument;

const Json::Value& DocumentOf(const Json::Value& documents, const std::string& identifier) {
    const Json::Value* document = documents.isObject() ? JsonFind(documents, identifier) : nullptr;
    return document != nullptr ? *document : kNoDocument;
}

// One identifier of the tree becomes one item at the end of parent: the kept
// item when there is one, else a new one. buildChildren fills its "Children".
void PlaceItem(BinderRebuildContext& context, TWXmlElement* parent, DetachedItems& detached,
               const Json::Value& documents, const std::string& identifier, bool insideNarrative,
               const std::function<void(TWXmlElement* children, bool insideNarrative)>& buildChildren) {
    // The kept item is erased from remaining at once, so an identifier that occurs a second time
    // in the tree finds nothing there and gets a new item.
    std::unique_ptr<TWXmlElement> item;
    bool created = false;
    if (const auto kept = detached.remaining.find(identifier); kept != detached.remaining.end()) {
        item = std::move(kept->second);
        detached.remaining.erase(kept);
    } else {
        // The counter is raised before use: with largestId at 41 the new item gets "42" and the
        // next one "43".
        const std::string numericId = context.isVersion2 ? IntToString(static_cast<long long>(++context.largestId))
                                                         : std::string();
        item = createBinderItem(identifier, numericId, context.createdItems);
        created = true;
    }
    updateBinderItem(context, item.get(), DocumentOf(documents, identifier), created, insideNarrative);
    TWXmlElement* children = item->FindOrAddChild("Children");
    // The flag turns true only below the narrative folder; the folder itself was updated above
    // with the value that came from its parent.
    buildChildren(children, insideNarrative || identifier == context.narrativeFolderId);
    // A reused item can still have the "Children" element its nested items were taken from, so an
    // empty one is dropped here.
    if (children->GetChildCount() == 0) {
        item->RemoveChild(children);
    }
    parent->AddChild(std::move(item));
}

// Each child's identifier is also the key of its own node: "treeRoot" listing "a" leads to the
// node "a", whose children go into a's item. An identifier without a node is a leaf. The nodes
// must form a tree, since an identifier below itself would never end the recursion.
void RebuildLevel(BinderRebuildContext& context, TWXmlElement* parent, DetachedItems& detached,
                  const Json::Value& documents, const Json::Value& documentSac, const std::string& nodeKey,
                  bool insideNarrative) {
    const Json::Value* node = documentSac.isObject() ? JsonFind(documentSac, nodeKey) : nullptr;
    if (node == nullptr || !node->isObject()) {
        return;
    }
    for (const Json::Value& child : JsonGetArray(*node, "children")) {
        const std::string identifier = representationText(child);
        PlaceItem(context, parent, detached, documents, identifier, insideNarrative,
                  [&](TWXmlElement* children, bool inside) {
                      RebuildLevel(context, children, detached, documents, documentSac, identifier, inside);
                  });
    }
}

void RebuildLegacyLevel(BinderRebuildContext& context, TWXmlElement* parent, DetachedItems& detached,
                        const Json::Value& documents, const Json::Value& entries, bool insideNarrative) {
    // An entry without an "id" is passed over together with everything nested in it.
    for (const Json::Value& entry : entries) {
        const Json::Value* id = entry.isObject() ? JsonFind(entry, "id") : nullptr;
        if (id == nullptr) {
            continue;
        }
        const Json::Value* children = JsonFind(entry, "children");
        PlaceItem(context, parent, detached, documents, representationText(*id), insideNarrative,
                  [&](TWXmlElement* list, bool inside) {
                      if (children != nullptr && children->isArray()) {
                          RebuildLegacyLevel(context, list, detached, documents, *children, inside);
                      }
                  });
    }
}

// Both shapes: the trash waits aside while the tree is built, so that a tree
// naming the trash folder gets a new item rather than the trash itself.
void Rebuild(BinderRebuildContext& context, TWXmlElement* binder, TWXmlElement* trash,
             const std::function<void(DetachedItems&)>& buildTree) {
    const std::string trashUuid = trash->GetAttributeValue("UUID");
    DetachedItems detached;
    // The trash keeps its contents, which therefore never enter remaining. A tree identifier that
    // matches an item inside the trash gets a new item, and the old one stays where it is.
    detachItems(binder, detached, "BinderItem", "UUID", "Children", trashUuid);
    std::unique_ptr<TWXmlElement> keptTrash;
    if (const auto found = detached.remaining.find(trashUuid); found != detached.remaining.end()) {
        keptTrash = std::move(found->second);
        detached.remaining.erase(found);
    }
    buildTree(detached);
    for (TWXmlElement* item : binder->FindChildren("BinderItem")) {
        restoreIgnoredChildren(item, context.ignored, detached);
    }
    if (keptTrash) {
        moveLeftoversToTrash(binder->AddChild(std::move(keptTrash)), detached);
    }
}

}  // namespace

void detachItems(TWXmlElement* parent, DetachedItems& detached, const std::string& itemName,
                 const std::string& keyAttribute, const std::string& childrenName, const std::string& keptWholeKey) {
    for (std::unique_ptr<TWXmlElement>& item : parent->TakeChildrenNamed(itemName)) {
        const std::string key = item->GetAttributeValue(keyAttribute);
        std::vector<std::string> former;
        if (key != keptWholeKey) {
            if (TWXmlElement* children = item->FindChild(childrenName); children != nullptr) {
                // The order and the parent links are noted before the recursive call, which
                // empties this element of its items.
                for (const TWXmlElement* child : children->FindChildren(itemName)) {
                    const std::string childKey = child->GetAttributeValue(keyAttribute);
                    former.push_back(childKey);
                    detached.formerParent[childKey] = key;
                }
                detachItems(children, detached, itemName, keyAttribute, childrenName, keptWholeKey);
            }
        }
        detached.remaining[key] = std::move(item);
        detached.formerChildren[key] = std::move(former);
    }
}

void rebuildBinder(BinderRebuildContext& context, TWXmlElement* binder, TWXmlElement* trash,
                   const Json::Value& documents, const Json::Value& documentSac) {
    Rebuild(context, binder, trash, [&](DetachedItems& detached) {
        RebuildLevel(context, binder, detached, documents, documentSac, "treeRoot", false);
    });
}

void rebuildLegacyBinder(BinderRebuildContext& context, TWXmlElement* binder, TWXmlElement* trash,
                         const Json::Value& documents, const Json::Value& documentTree) {
    Rebuild(context, binder, trash, [&](DetachedItems& detached) {
        const Json::Value& top = documentTree.isObject() ? JsonGetArray(documentTree, "children") : kNoDocument;
        if (top.isArray()) {
            RebuildLegacyLevel(context, binder, detached, documents, top, false);
        }
    });
}

// Children already in place are handled first; the ignored ones added afterwards get their own
// recursive call. An item created in this rebuild has a fresh UUID and so no former children to
// restore.
void restoreIgnoredChildren(TWXmlElement* item, const std::set<std::string>& ignored, DetachedItems& detached) {
    if (const TWXmlElement* children = item->FindChild("Children"); children != nullptr) {
        for (TWXmlElement* child : children->FindChildren("BinderItem")) {
            restoreIgnoredChildren(child, ignored, detached);
        }
    }
    const auto former = detached.formerChildren.find(item->GetAttributeValue("UUID"));
    if (former == detached.formerChildren.end()) {
        return;
    }
    const std::vector<std::string> list = former->second;
    // first and last are the former positions of the outermost children that are not ignored. With
    // former children A, B, C, D and A and C ignored they are 1 and 3: A goes to the front, C to
    // index 2, and B, D becomes A, B, C, D again. When all are ignored, last stays -1 and each one
    // is appended in order.
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        if (ignored.count(list[i]) == 0) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    int front = 0;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        if (ignored.count(list[i]) == 0) {
            continue;
        }
        const auto kept = detached.remaining.find(list[i]);
        if (kept == detached.remaining.end()) {
            continue;
        }
        std::unique_ptr<TWXmlElement> child = std::move(kept->second);
        detached.remaining.erase(kept);
        // Only ignored descendants come back with an ignored child. Its other former children stay
        // in remaining and end up in the trash if no later step places them.
        restoreIgnoredChildren(child.get(), ignored, detached);
        TWXmlElement* children = item->FindOrAddChild("Children");
        if (i > last) {
            children->AddChild(std::move(child));
        } else if (i < first) {
            children->InsertChild(std::move(child), front++);
        } else {
            children->InsertChild(std::move(child), i);
        }
    }
}

// Unlike restoreIgnoredChildren this takes back every former child that is still waiting, ignored
// or not, in the former order. Children the tree has placed elsewhere are no longer in remaining
// and are not touched.
void reattachLeftoverChildren(TWXmlElement* item, DetachedItems& detached) {
    const auto former = detached.formerChildren.find(item->GetAttributeValue("UUID"));
    if (former == detached.formerChildren.end()) {
        return;
    }
    std::vector<std::unique_ptr<TWXmlElement>> collected;
    for (const std::string& key : std::vector<std::string>(former->second)) {
        const auto kept = detached.remaining.find(key);
        if (kept == detached.remaining.end()) {
            continue;
        }
        std::unique_ptr<TWXmlElement> child = std::move(kept->second);
        detached.remaining.erase(kept);
        reattachLeftoverChildren(child.get(), detached);
        collected.push_back(std::move(child));
    }
    if (!collected.empty()) {
        item->FindOrAddChild("Children")->AddChildren(collected);
    }
}

void moveLeftoversToTrash(TWXmlElement* trash, DetachedItems& detached) {
    TWXmlElement* children = trash->FindOrAddChild("Children");
    std::vector<std::unique_ptr<TWXmlElement>> moved;
    // One pass in key order takes what repeated scans from the smallest key
    // would: an item passed over still has its former parent waiting, and it
    // leaves together with that parent.
    auto next = detached.remaining.begin();
    // With a, b and c left over and a formerly inside b, a is passed over, b is taken and brings a
    // along, and the scan goes on at c. The trash receives b, holding a, and then c.
    while (next != detached.remaining.end()) {
        const auto parent = detached.formerParent.find(next->first);
        if (parent != detached.formerParent.end() && detached.remaining.count(parent->second) != 0) {
            ++next;
            continue;
        }
        // The key is copied because reattaching may erase further entries, the following one
        // included. Searching again from the key avoids holding an iterator to an erased entry.
        const std::string key = next->first;
        std::unique_ptr<TWXmlElement> item = std::move(next->second);
        detached.remaining.erase(next);
        reattachLeftoverChildren(item.get(), detached);
        moved.push_back(std::move(item));
        next = detached.remaining.upper_bound(key);
    }
    // Items are left here when their former-parent links never lead to a root, for instance when
    // an item contained another with its own key and so counts as its own parent.
    if (!detached.remaining.empty()) {
        CoreLog("MAJOR ERROR: remainingElements is not null, but couldn't find anything that should be deleted "
                "as a root");
        // Kept rather than lost: they go into the trash as they are.
        for (auto& [key, item] : detached.remaining) {
            moved.push_back(std::move(item));
        }
        detached.remaining.clear();
    }
    children->AddChildren(moved);
}

}  // namespace scrivener
