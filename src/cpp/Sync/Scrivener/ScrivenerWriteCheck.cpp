/*
 * Checks an edited representation and a project's binder, changing neither, and answers "" or a
 * sentence that says why the write is refused. checkRepresentation runs the document and custom
 * field checks and then follows the tree, either the flat "documentSac" map or the nested
 * "documentTree"; checkBinder looks at the project's own items. The first failure ends a check,
 * and its text goes up unchanged through the recursive calls. Absent members pass, so a reader of
 * a checked representation still has to expect them to be missing.
 */
#include "Sync/Scrivener/ScrivenerWriteCheck.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "Sync/Scrivener/ScrivenerReader.h"
#include "Util/JsonUtils.h"
#include "Util/StringUtils.h"

namespace scrivener {

namespace {

using TWLibrary::TWXmlElement;

// Failures in the incoming JSON begin with this text and those in the project's binder with the
// next one, so a report shows which side was refused.
const std::string kRepresentationRefused = "The sync representation could not be written: ";
const std::string kProjectRefused = "The Scrivener project could not be written: ";

std::string WrongType(const std::string& what) { return kRepresentationRefused + what + " has the wrong type"; }

// Stricter than isRepresentationText: null, booleans and real numbers are no identifiers. The
// number 12 and the string "12" both pass, and representationText makes them the same identifier.
bool IsTreeId(const Json::Value& value) {
    return value.type() == Json::stringValue || value.type() == Json::intValue || value.type() == Json::uintValue;
}

// A member that must be text when present.
bool TextMember(const Json::Value& object, std::string_view key) {
    // An absent member passes, and so does null, since isRepresentationText turns down objects and
    // arrays alone.
    const Json::Value* member = JsonFind(object, key);
    return member == nullptr || isRepresentationText(*member);
}

// A member that must be an array (object) when present.
const Json::Value* OptionalMember(const Json::Value& object, std::string_view key, Json::ValueType type,
                                  bool& wrong) {
    // The nullptr answer stands for both absent and wrongly typed, so callers must test wrong
    // before they take nullptr as absent. The flag is set but never cleared here, which lets a
    // caller make several lookups and test once.
    const Json::Value* member = JsonFind(object, key);
    if (member != nullptr && member->type() != type) {
        wrong = true;
        return nullptr;
    }
    return member;
}

std::string CheckDocuments(const Json::Value& representation) {
    bool wrong = false;
    const Json::Value* documents = OptionalMember(representation, "documents", Json::objectValue, wrong);
    if (wrong) {
        return WrongType("\"documents\"");
    }
    if (documents == nullptr) {
        return {};
    }
    for (const Json::Value& document : *documents) {
        // A null document is passed over, while any other value that is not an object is refused.
        if (document.isNull()) {
            continue;
        }
        if (!document.isObject() || !TextMember(document, "label") || !TextMember(document, "type")) {
            return WrongType("a document");
        }
        const Json::Value* keywords = OptionalMember(document, "keywords", Json::arrayValue, wrong);
        const Json::Value* properties = OptionalMember(document, "properties", Json::objectValue, wrong);
        if (wrong) {
            return WrongType("a document's \"keywords\" or \"properties\"");
        }
        // Iterating a Json::Value gives the elements of an array and the member values of an
        // object, so one loop serves both lists.
        for (const Json::Value* list : {keywords, properties}) {
            if (list == nullptr) {
                continue;
            }
            for (const Json::Value& value : *list) {
                if (!isRepresentationText(value)) {
                    return WrongType("a document's keyword or property");
                }
            }
        }
    }
    return {};
}

// The entries of "customFieldsOrder" are checked for their type alone; that each one names a
// member of "customFields" is not tested.
std::string CheckFields(const Json::Value& representation) {
    bool wrong = false;
    const Json::Value* fields = OptionalMember(representation, "customFields", Json::objectValue, wrong);
    const Json::Value* order = OptionalMember(representation, "customFieldsOrder", Json::arrayValue, wrong);
    if (wrong) {
        return WrongType("\"customFields\" or \"customFieldsOrder\"");
    }
    if (order != nullptr) {
        for (const Json::Value& key : *order) {
            if (!isRepresentationText(key)) {
                return WrongType("an entry of \"customFieldsOrder\"");
            }
        }
    }
    if (fields == nullptr) {
        return {};
    }
    for (const Json::Value& field : *fields) {
        if (field.isNull()) {
            continue;
        }
        if (!field.isObject() || !TextMember(field, "label") || !TextMember(field, "type")) {
            return WrongType("a custom field");
        }
        const Json::Value* options = OptionalMember(field, "options", Json::arrayValue, wrong);
        if (wrong) {
            return WrongType("a custom field's \"options\"");
        }
        if (options == nullptr) {
            continue;
        }
        for (const Json::Value& option : *options) {
            // Unlike a null document or field, a null option is refused. isObject() has to come
            // first, because TextMember looks members up by key.
            if (!option.isObject() || !TextMember(option, "id") || !TextMember(option, "label") ||
                !TextMember(option, "color")) {
                return WrongType("a custom field's option");
            }
        }
    }
    return {};
}

// Walks the flat tree from one node, as the rebuild will; an identifier met
// again on its own path would make the rebuild go on for ever.
class SacWalk {
public:
    explicit SacWalk(const Json::Value& sac) : sac_(sac) {}

    // Depth is 0 at the start node and is tested before the lookup, so an identifier at depth 41
    // is refused even when it has no entry of its own.
    std::string Walk(const std::string& key, int depth) {
        if (depth > kMaxTreeDepth) {
            return kRepresentationRefused + "its tree is nested too deeply";
        }
        const Json::Value* node = JsonFind(sac_, key);
        // An identifier without an entry, or with a null one, is a leaf and ends this branch
        // successfully.
        if (node == nullptr || node->isNull()) {
            return {};
        }
        bool wrong = false;
        const Json::Value* children =
            node->isObject() ? OptionalMember(*node, "children", Json::arrayValue, wrong) : nullptr;
        if (!node->isObject() || wrong) {
            return WrongType("a node of \"documentSac\"");
        }
        if (children == nullptr) {
            return {};
        }
        onPath_.insert(key);
        for (const Json::Value& child : *children) {
            if (!IsTreeId(child)) {
                return WrongType("an identifier in \"documentSac\"");
            }
            const std::string id = representationText(child);
            // onPath_ holds this node and its ancestors, so a > b > a is refused here, while an
            // item listed under two separate parents passes and is walked under each.
            if (onPath_.count(id) != 0) {
                return kRepresentationRefused + "its tree holds an item inside itself";
            }
            // Counts placements, not distinct identifiers, because a shared item is walked again
            // under every parent. If each node lists the next one twice, 19 levels already make
            // 1,048,574 placements, so the depth limit alone would not bound the work.
            if (++placed_ > kMaxPlacedItems) {
                return kRepresentationRefused + "its tree holds too many items";
            }
            if (std::string failure = Walk(id, depth + 1); !failure.empty()) {
                return failure;
            }
        }
        // Taking the key off again lets the same item appear in a sibling branch. A failure
        // returns without this step, so a SacWalk must not be used again after one.
        onPath_.erase(key);
        return {};
    }

private:
    // Held by reference, so the JSON must outlive the walker.
    const Json::Value& sac_;
    std::set<std::string> onPath_;
    std::size_t placed_ = 0;
};

// The nesting itself is the tree here, so no path of identifiers is needed, and repeated
// identifiers are not looked for. The depth is tested before the list is read: an entry at level
// 40 may not have a "children" array, not even an empty one.
std::string CheckLegacyEntries(const Json::Value& entries, int depth) {
    if (depth > kMaxTreeDepth) {
        return kRepresentationRefused + "its tree is nested too deeply";
    }
    for (const Json::Value& entry : entries) {
        const Json::Value* id = entry.isObject() ? JsonFind(entry, "id") : nullptr;
        if (id == nullptr || !IsTreeId(*id)) {
            return WrongType("an entry of \"documentTree\"");
        }
        bool wrong = false;
        const Json::Value* children = OptionalMember(entry, "children", Json::arrayValue, wrong);
        if (wrong) {
            return WrongType("an entry of \"documentTree\"");
        }
        if (children != nullptr) {
            if (std::string failure = CheckLegacyEntries(*children, depth + 1); !failure.empty()) {
                return failure;
            }
        }
    }
    return {};
}

std::string CheckTree(const Json::Value& representation, bool legacy) {
    bool wrong = false;
    if (legacy) {
        const Json::Value* tree = OptionalMember(representation, "documentTree", Json::objectValue, wrong);
        // Both lookups share the flag, so a wrong "documentTree" and a wrong "children" in it give
        // the same message.
        const Json::Value* top = tree != nullptr ? OptionalMember(*tree, "children", Json::arrayValue, wrong) : nullptr;
        if (wrong) {
            return WrongType("\"documentTree\"");
        }
        // Top entries start at level 1, matching the children of "treeRoot" in the flat form,
        // whose root is level 0.
        return top != nullptr ? CheckLegacyEntries(*top, 1) : std::string();
    }
    const Json::Value* sac = OptionalMember(representation, "documentSac", Json::objectValue, wrong);
    if (wrong) {
        return WrongType("\"documentSac\"");
    }
    // A map without a "treeRoot" entry passes, as Walk takes it for a leaf.
    return sac != nullptr ? SacWalk(*sac).Walk("treeRoot", 0) : std::string();
}

// Every item the rebuild takes apart: the Binder's items and, through their
// "Children", everything below them.
std::string CheckItems(const TWXmlElement* parent, std::set<std::string>& seen) {
    for (const TWXmlElement* item : parent->FindChildren("BinderItem")) {
        const std::string uuid = item->GetAttributeValue("UUID");
        if (uuid.empty()) {
            return kProjectRefused + "a binder item has no UUID";
        }
        // The set is shared by the whole recursion, so a UUID repeated in a distant folder is
        // found as well as one among siblings.
        if (!seen.insert(uuid).second) {
            return kProjectRefused + "two binder items share one UUID";
        }
        if (const TWXmlElement* children = item->FindChild("Children"); children != nullptr) {
            if (std::string failure = CheckItems(children, seen); !failure.empty()) {
                return failure;
            }
        }
    }
    return {};
}

}  // namespace

bool isRepresentationText(const Json::Value& value) { return !value.isObject() && !value.isArray(); }

// Signed and unsigned integers are read separately, so that unsigned values beyond the signed
// 64-bit range keep their digits. Null, like an object or array, falls to the default and gives
// "".
std::string representationText(const Json::Value& value) {
    switch (value.type()) {
        case Json::stringValue:
            return value.asString();
        case Json::intValue:
            return IntToString(static_cast<long long>(value.asInt64()));
        case Json::uintValue:
            return std::to_string(value.asUInt64());
        case Json::realValue:
        case Json::booleanValue:
            return value.asString();
        default:
            return {};
    }
}

std::string checkRepresentation(const Json::Value& representation, bool legacy) {
    if (!representation.isObject()) {
        return WrongType("the representation");
    }
    // Both checks look members up by key and therefore need the object test above. When documents
    // and fields are both wrong, the documents' failure is the one reported.
    for (const auto& check : {CheckDocuments, CheckFields}) {
        if (std::string failure = check(representation); !failure.empty()) {
            return failure;
        }
    }
    return CheckTree(representation, legacy);
}

std::string checkBinder(const TWXmlElement* binder) {
    if (trashFolderItem(binder) == nullptr) {
        return kProjectRefused + "its binder has no trash folder";
    }
    std::set<std::string> seen;
    return CheckItems(binder, seen);
}

// Each level adds 1 to its deepest child: no items give 0, and an item A that holds B gives 1 + 1
// = 2. An item with an empty "Children" element counts like one without it.
int binderItemDepth(const TWXmlElement* parent) {
    int deepest = 0;
    for (const TWXmlElement* item : parent->FindChildren("BinderItem")) {
        const TWXmlElement* children = item->FindChild("Children");
        deepest = std::max(deepest, 1 + (children != nullptr ? binderItemDepth(children) : 0));
    }
    return deepest;
}

}  // namespace scrivener
