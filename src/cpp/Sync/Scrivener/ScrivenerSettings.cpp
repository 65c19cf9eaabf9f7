/*
 * Turns the label, status and custom metadata elements of a project file into JSON, taking label
 * and status first and then the custom fields in document order. customFieldEntry describes a
 * field with its options as an ordered array, while fieldOptionEntry gives just what is needed to
 * look up an option's text by its ID; the inverse map is made from the latter. The elements are
 * only read and nothing is kept between calls, so a map has to be built again once the settings
 * have changed.
 */
#include "Sync/Scrivener/ScrivenerSettings.h"

namespace scrivener {

namespace {

const char* const kListType = "syncFieldType_LIST";

bool IsListKey(const std::string& key) { return key == "label" || key == "status"; }

// A Title child wins even when it is empty. Without one the element's own text is the name, which
// is the form updateCustomFieldDefinition writes for version 2 projects.
std::string FieldName(const TWXmlElement* field) {
    if (field == nullptr) {
        return {};
    }
    const TWXmlElement* title = field->FindChild("Title");
    return title != nullptr ? title->GetValue() : field->GetValue();
}

std::string AttributeText(const TWXmlElement* element, const std::string& name) {
    return element != nullptr ? element->GetAttributeValue(name) : std::string();
}

const TWXmlElement* OptionsContainer(const TWXmlElement* field, const std::string& container) {
    return field != nullptr ? field->FindChild(container) : nullptr;
}

std::vector<TWXmlElement*> MetaDataFields(const TWXmlElement* settings) {
    return settings != nullptr ? settings->FindChildren("MetaDataField") : std::vector<TWXmlElement*>();
}

}  // namespace

Json::Value customFieldEntry(const TWXmlElement* field, const std::string& key, const std::string& container,
                             const std::string& option) {
    Json::Value entry(Json::objectValue);
    entry["id"] = key;
    std::string name = FieldName(field);
    // Only the label field is renamed: an empty or default name becomes "Label (Color)", while a
    // name such as "Mood" passes through.
    if (key == "label" && (name.empty() || name == "Label")) {
        name = "Label (Color)";
    }
    entry["label"] = name;

    // Label and status count as lists whatever their elements say; their Type attribute is not
    // looked up.
    const std::string kind = IsListKey(key) ? "List" : AttributeText(field, "Type");
    // A field without a Type is treated as text. A Type that none of the branches knows leaves the
    // entry without a "type" member.
    if (kind.empty() || kind == "Text") {
        entry["type"] = AttributeText(field, "Wraps") == "Yes" ? "syncFieldType_MULTITEXT" : "syncFieldType_TEXT";
    } else if (kind == "Date") {
        entry["type"] = AttributeText(field, "Absolute") == "Yes" ? "syncFieldType_DATE" : "syncFieldType_LOCALDATE";
    } else if (kind == "Checkbox") {
        entry["type"] = "syncFieldType_CHECKBOX";
    } else if (kind == "List") {
        entry["type"] = kListType;
        // Without the container the entry has no "options" member at all, whereas an empty
        // container gives an empty array.
        if (const TWXmlElement* options = OptionsContainer(field, container); options != nullptr) {
            Json::Value list(Json::arrayValue);
            for (const TWXmlElement* element : options->FindChildren(option)) {
                const std::string id = element->GetAttributeValue("ID");
                // The entry with ID "-1" is not offered as a choice. rebuildOptionList leaves
                // negative IDs in place, so omitting it here does not delete it on write-back.
                if (id == "-1") {
                    continue;
                }
                Json::Value item(Json::objectValue);
                item["id"] = id;
                item["label"] = element->GetValue();
                if (key == "label") {
                    item["color"] = element->GetAttributeValue("Color");
                }
                list.append(std::move(item));
            }
            entry["options"] = std::move(list);
        }
    }
    return entry;
}

Json::Value buildCustomFields(const TWXmlElement* labelSettings, const TWXmlElement* statusSettings,
                              const TWXmlElement* customMetaDataSettings, Json::Value& order) {
    Json::Value fields(Json::objectValue);
    fields["label"] = customFieldEntry(labelSettings, "label", "Labels", "Label");
    fields["status"] = customFieldEntry(statusSettings, "status", "StatusItems", "Status");
    order.append("label");
    order.append("status");
    for (const TWXmlElement* field : MetaDataFields(customMetaDataSettings)) {
        const std::string key = field->GetAttributeValue("ID");
        fields[key] = customFieldEntry(field, key, "ListOptions", "Option");
        order.append(key);
    }
    return fields;
}

Json::Value fieldOptionEntry(const TWXmlElement* field, const std::string& key, const std::string& container,
                             const std::string& option) {
    Json::Value entry(Json::objectValue);
    entry["id"] = key;
    // Fields that hold no list get only their "id"; the missing "options" member makes the inverse
    // map pass over them.
    if (!IsListKey(key) && AttributeText(field, "Type") != "List") {
        return entry;
    }
    entry["type"] = kListType;
    const TWXmlElement* options = OptionsContainer(field, container);
    if (options == nullptr) {
        return entry;
    }
    Json::Value texts(Json::objectValue);
    for (const TWXmlElement* element : options->FindChildren(option)) {
        const std::string id = element->GetAttributeValue("ID");
        if (id != "-1") {
            texts[id] = element->GetValue();
        }
    }
    entry["options"] = std::move(texts);
    return entry;
}

Json::Value buildFieldOptionMap(const TWXmlElement* labelSettings, const TWXmlElement* statusSettings,
                                const TWXmlElement* customMetaDataSettings) {
    Json::Value map(Json::objectValue);
    map["label"] = fieldOptionEntry(labelSettings, "label", "Labels", "Label");
    map["status"] = fieldOptionEntry(statusSettings, "status", "StatusItems", "Status");
    for (const TWXmlElement* field : MetaDataFields(customMetaDataSettings)) {
        const std::string key = field->GetAttributeValue("ID");
        map[key] = fieldOptionEntry(field, key, "ListOptions", "Option");
    }
    return map;
}

Json::Value buildInverseFieldOptionMap(const TWXmlElement* labelSettings, const TWXmlElement* statusSettings,
                                       const TWXmlElement* customMetaDataSettings) {
    Json::Value map = buildFieldOptionMap(labelSettings, statusSettings, customMetaDataSettings);
    for (const std::string& key : map.getMemberNames()) {
        Json::Value& entry = map[key];
        if (!entry.isMember("options")) {
            continue;
        }
        // Member names come in ascending byte order, so a later ID wins a shared text.
        const Json::Value& options = entry["options"];
        Json::Value inverted;
        for (const std::string& id : options.getMemberNames()) {
            // With "Red" under both "10" and "9", byte order visits "10" first, so "Red" ends up
            // as "9".
            inverted[options[id].asString()] = id;
        }
        // Assigned only after the loop, because options refers to the very member that is replaced
        // here.
        entry["options"] = std::move(inverted);
    }
    return map;
}

}  // namespace scrivener
