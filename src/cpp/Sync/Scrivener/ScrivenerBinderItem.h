#pragma once
// One binder item of a write-back: a new one for an identifier the project
// does not know, and the document's values written into an item, new or
// reused. The values that one rebuild carries from item to item travel in a
// BinderRebuildContext. Side files (item folders, synopsis files) are not
// written here but collected, so that the write-back writes them only after
// the project file itself was saved.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "Sync/Scrivener/ScrivenerReader.h"
#include "Xml/TWXmlElement.h"

namespace scrivener {

struct SideFileWrite {
    enum class Kind { ItemFolder, Synopsis };
    Kind kind = Kind::Synopsis;
    std::string uuid;
    std::string id;    // the numeric ID (version-2 projects)
    std::string text;  // the synopsis; empty removes the file
};

struct BinderRebuildContext {
    std::string folder;  // the project folder
    bool isVersion2 = false;
    std::set<std::string> ignored;  // identifiers the sync panel leaves out
    std::set<std::string> changed;  // identifiers whose content changed
    std::string narrativeFolderId;
    InverseKeywordMap inverseKeywordMap;
    Json::Value inverseOptionMap;                     // buildInverseFieldOptionMap
    std::map<std::string, std::string> createdItems;  // local identifier -> new UUID
    std::int64_t largestId = 0;                       // version 2: advanced by each new item
    std::vector<SideFileWrite> sideFiles;             // in the order of the rebuild
    std::optional<ProjectPathGuard> guard;            // for the folder, once it is known
};

// A new "BinderItem" with a fresh UUID (and the numeric ID when not empty),
// recorded in createdItems under localId.
std::unique_ptr<TWLibrary::TWXmlElement> createBinderItem(const std::string& localId, const std::string& numericId,
                                                          std::map<std::string, std::string>& createdItems);
// Writes document (null when the identifier has none) into item.
void updateBinderItem(BinderRebuildContext& context, TWLibrary::TWXmlElement* item, const Json::Value& document,
                      bool created, bool insideNarrative);
// The collected side files, in order.
void writeSideFiles(BinderRebuildContext& context);

}  // namespace scrivener
