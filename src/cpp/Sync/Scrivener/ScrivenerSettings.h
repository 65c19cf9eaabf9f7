#pragma once
// The project's label list, status list and custom metadata fields, read
// from the loaded project file in three forms: the "customFields" table with
// its order for the representation, the option texts of each list field by
// option ID (the field option map), and that map inverted (text to ID) for
// the write-back. Label and status are list fields under the keys "label"
// and "status"; custom fields are keyed by their IDs. Elements may be null:
// a missing settings element reads as one without a name and without options.
#include <string>

#include <json/json.h>

#include "Xml/TWXmlElement.h"

namespace scrivener {

using TWLibrary::TWXmlElement;

// Appends the field keys to order, which the caller passes as an empty array.
Json::Value buildCustomFields(const TWXmlElement* labelSettings, const TWXmlElement* statusSettings,
                              const TWXmlElement* customMetaDataSettings, Json::Value& order);
Json::Value customFieldEntry(const TWXmlElement* field, const std::string& key, const std::string& container,
                             const std::string& option);

Json::Value buildFieldOptionMap(const TWXmlElement* labelSettings, const TWXmlElement* statusSettings,
                                const TWXmlElement* customMetaDataSettings);
Json::Value fieldOptionEntry(const TWXmlElement* field, const std::string& key, const std::string& container,
                             const std::string& option);

// The field option map with each "options" object turned into text -> ID;
// an empty one becomes null.
Json::Value buildInverseFieldOptionMap(const TWXmlElement* labelSettings, const TWXmlElement* statusSettings,
                                       const TWXmlElement* customMetaDataSettings);

}  // namespace scrivener
