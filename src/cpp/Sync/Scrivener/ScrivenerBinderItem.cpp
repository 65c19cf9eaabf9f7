/*
 * Turns JSON documents into binder item XML and, in a separate step, writes the files that go with
 * the items. createBinderItem makes a bare element and records its new UUID under the local ID;
 * updateBinderItem then fills that element, or an existing one, from the document. Synopsis texts
 * and item folders are only queued in context.sideFiles, and writeSideFiles later works through
 * that queue in order. The context also carries the inverted option and keyword maps, which turn
 * the texts of the JSON into the IDs the XML stores, and one path guard shared by these steps.
 */
#include "Sync/Scrivener/ScrivenerBinderItem.h"

#include "Sync/Scrivener/ScrivenerProject.h"
#include "Sync/Scrivener/ScrivenerWriteCheck.h"
#include "Util/DateTime.h"
#include "Util/GuidFactory.h"
#include "Util/JsonUtils.h"
#include "Util/Log.h"
#include "Util/StringUtils.h"

namespace scrivener {

using TWLibrary::TWXmlElement;

namespace {

ProjectPathGuard* Guard(BinderRebuildContext& context) {
    // Built on first use and kept in the context, so later calls get the same guard; the pointer
    // is good only while the context keeps it.
    if (!context.guard) {
        context.guard.emplace(context.folder);
    }
    return &*context.guard;
}

// The ID of text in a list field's inverted options; none when it has none.
const Json::Value* OptionId(const Json::Value& inverseOptionMap, const std::string& key, const std::string& text) {
    const Json::Value* entry = JsonFind(inverseOptionMap, key);
    const Json::Value* options = entry != nullptr ? JsonFind(*entry, "options") : nullptr;
    return options != nullptr && options->isObject() ? JsonFind(*options, text) : nullptr;
}

// A null id removes the child, so a status or label text without a matching option clears the
// item's old choice.
void SetOptionChild(TWXmlElement* metaData, const std::string& childName, const Json::Value* id) {
    if (id != nullptr) {
        metaData->FindOrAddChild(childName)->SetValue(representationText(*id));
    } else if (TWXmlElement* old = metaData->FindChild(childName); old != nullptr) {
        metaData->RemoveChild(old);
    }
}

// The first item with this field ID wins; null when there is none.
TWXmlElement* CustomValueItem(const TWXmlElement* customMetaData, const std::string& fieldId) {
    for (TWXmlElement* item : customMetaData->FindChildren("MetaDataItem")) {
        const TWXmlElement* field = item->FindChild("FieldID");
        if (field != nullptr && field->GetValue() == fieldId) {
            return item;
        }
    }
    return nullptr;
}

void UpdateMetaData(const BinderRebuildContext& context, TWXmlElement* item, const Json::Value* properties) {
    TWXmlElement* metaData = item->FindOrAddChild("MetaData");
    TWXmlElement* customMetaData = metaData->FindOrAddChild("CustomMetaData");
    // Both metadata elements have been added by now, so an item without properties still gets
    // them. Custom fields that the properties don't mention keep their values.
    if (properties == nullptr) {
        return;
    }
    // Members come in ascending byte order of their keys.
    for (auto member = properties->begin(); member != properties->end(); ++member) {
        const std::string key = member.name();
        std::string value = representationText(*member);
        if (key == "status" || key == "label") {
            SetOptionChild(metaData, key == "status" ? "StatusID" : "LabelID",
                           OptionId(context.inverseOptionMap, key, value));
            continue;
        }
        // updateBinderItem handles these two itself: the title as a child element, the synopsis as
        // a queued side file.
        if (key == "title" || key == "synopsis") {
            continue;
        }
        // For a list field the option's ID is stored in place of its text: with "Red" mapped to
        // "2", the value becomes "2". Text without an option is stored as it stands.
        if (const Json::Value* id = OptionId(context.inverseOptionMap, key, value); id != nullptr) {
            value = representationText(*id);
        }
        TWXmlElement* found = CustomValueItem(customMetaData, key);
        // An empty value means no entry at all: an existing one is removed and no new one is
        // added.
        if (value.empty()) {
            if (found != nullptr) {
                customMetaData->RemoveChild(found);
            }
        } else if (found != nullptr) {
            found->FindOrAddChild("Value")->SetValue(value);
        } else {
            TWXmlElement* added = customMetaData->AddChild("MetaDataItem");
            added->AddChild("FieldID", key);
            added->AddChild("Value", value);
        }
    }
}

}  // namespace

std::unique_ptr<TWXmlElement> createBinderItem(const std::string& localId, const std::string& numericId,
                                               std::map<std::string, std::string>& createdItems) {
    const std::string uuid = GuidFactory::NewGuidString();
    auto item = TWXmlElement::Create("BinderItem");
    item->AddAttribute("UUID", uuid);
    if (!numericId.empty()) {
        // The ID attribute is left out altogether when the caller has no numeric ID.
        item->AddAttribute("ID", numericId);
    }
    item->AddAttribute("Type", "Text");
    item->AddAttribute("Created", DateTime::NowString());
    item->AddAttribute("Modified", DateTime::NowString());
    item->AddChild("Title", "");
    item->AddChild("MetaData")->AddChild("IncludeInCompile", "Yes");
    // A local ID that is already in the map gets the new UUID in place of the old one.
    createdItems[localId] = uuid;
    return item;
}

void updateBinderItem(BinderRebuildContext& context, TWXmlElement* item, const Json::Value& document, bool created,
                      bool insideNarrative) {
    const std::string uuid = item->GetAttributeValue("UUID");
    const std::string id = context.isVersion2 ? item->GetAttributeValue("ID") : std::string();
    const Json::Value* properties = document.isObject() ? JsonFind(document, "properties") : nullptr;
    if (properties != nullptr && !properties->isObject()) {
        properties = nullptr;
    }

    std::string title;
    // A title property wins even when it is empty; the document's label is tried only for a new
    // item without that property.
    if (const Json::Value* given = properties != nullptr ? JsonFind(*properties, "title") : nullptr) {
        title = representationText(*given);
    } else if (const Json::Value* label = created && document.isObject() ? JsonFind(document, "label") : nullptr) {
        title = representationText(*label);
    }
    // An empty title never clears the existing one, and a title equal to the displayed one leaves
    // the element untouched.
    if (!title.empty() && title != itemDisplayTitle(item, context.folder, context.isVersion2, Guard(context))) {
        item->FindOrAddChild("Title")->SetValue(title);
    }

    if (context.changed.count(uuid) != 0) {
        item->FindOrAddAttribute("Modified")->SetValue(DateTime::NowString());
    }
    // A document without "type" keeps the item's own (a new item's is "Text").
    const Json::Value* type = document.isObject() ? JsonFind(document, "type") : nullptr;
    // Inside the narrative an existing item keeps its type; only a new one takes the document's
    // there.
    if (type != nullptr && (!insideNarrative || created)) {
        item->FindOrAddAttribute("Type")->SetValue(representationText(*type));
    }
    // Queued ahead of the item's synopsis, so writeSideFiles handles the folder first.
    if (created) {
        context.sideFiles.push_back({SideFileWrite::Kind::ItemFolder, uuid, id, {}});
    }
    if (const Json::Value* synopsis = properties != nullptr ? JsonFind(*properties, "synopsis") : nullptr) {
        context.sideFiles.push_back({SideFileWrite::Kind::Synopsis, uuid, id, representationText(*synopsis)});
    }

    if (const Json::Value* keywords = document.isObject() ? JsonFind(document, "keywords") : nullptr;
        keywords != nullptr && keywords->isArray()) {
        // The document's array replaces the whole list, so an empty array removes every keyword,
        // while a missing one leaves the list alone.
        TWXmlElement* list = item->FindOrAddChild("Keywords");
        list->ClearChildren();
        for (const Json::Value& keyword : *keywords) {
            const std::string text = representationText(keyword);
            const auto found = context.inverseKeywordMap.find(text);
            if (found != context.inverseKeywordMap.end()) {
                list->AddChild("KeywordID", IntToString(found->second));
            } else {
                // An unknown keyword is logged and left out; the others are still added.
                CoreLog("Sync Error: somehow the keyword " + text + " does not appear in inverseKeywordMap");
            }
        }
    }
    UpdateMetaData(context, item, properties);
}

// Call this after the updateBinderItem calls whose files it should write. The queue is not
// emptied, so a second call would go through the same entries again.
void writeSideFiles(BinderRebuildContext& context) {
    for (const SideFileWrite& write : context.sideFiles) {
        if (write.kind == SideFileWrite::Kind::ItemFolder) {
            ensureItemDataFolder(context.folder, write.uuid, context.isVersion2, Guard(context));
        } else {
            writeSynopsisFile(context.folder, write.uuid, write.id, context.isVersion2, write.text, Guard(context));
        }
    }
}

}  // namespace scrivener
