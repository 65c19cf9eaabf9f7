#pragma once
// Rebuilds the binder of a write-back so that it follows the tree of the
// edited representation. Every item is taken out and kept by its key, the
// tree is built again level by level (reusing kept items, creating the rest),
// ignored items go back under their former parents, the trash folder goes
// back last, and every item that found no place moves into the trash: no
// binder item is ever deleted. The caller has checked the representation and
// the binder (ScrivenerWriteCheck) before any of this runs.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "Sync/Scrivener/ScrivenerBinderItem.h"
#include "Xml/TWXmlElement.h"

namespace scrivener {

// The items taken out of a tree, by key, with the shape they had.
struct DetachedItems {
    std::map<std::string, std::unique_ptr<TWLibrary::TWXmlElement>> remaining;
    std::map<std::string, std::vector<std::string>> formerChildren;
    std::map<std::string, std::string> formerParent;  // only for items that sat inside another
};

// Takes every item below parent out; the item keyed keptWholeKey keeps its
// descendants. Of two items with one key the later stays.
void detachItems(TWLibrary::TWXmlElement* parent, DetachedItems& detached, const std::string& itemName,
                 const std::string& keyAttribute, const std::string& childrenName, const std::string& keptWholeKey);

void rebuildBinder(BinderRebuildContext& context, TWLibrary::TWXmlElement* binder, TWLibrary::TWXmlElement* trash,
                   const Json::Value& documents, const Json::Value& documentSac);
// The same from the nested tree of the legacy representation.
void rebuildLegacyBinder(BinderRebuildContext& context, TWLibrary::TWXmlElement* binder,
                         TWLibrary::TWXmlElement* trash, const Json::Value& documents,
                         const Json::Value& documentTree);

void restoreIgnoredChildren(TWLibrary::TWXmlElement* item, const std::set<std::string>& ignored,
                            DetachedItems& detached);
void moveLeftoversToTrash(TWLibrary::TWXmlElement* trash, DetachedItems& detached);
void reattachLeftoverChildren(TWLibrary::TWXmlElement* item, DetachedItems& detached);

}  // namespace scrivener
