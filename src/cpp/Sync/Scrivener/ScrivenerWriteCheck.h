#pragma once
// The one check a write-back makes before it changes anything: the edited
// representation must have the types the write-back reads (so that no JSON
// access can throw half-way), its tree must be finite (no identifier inside
// itself, a bounded depth and size), and the project's binder must be one the
// rebuild can keep whole (a trash folder, a UUID on every item, no UUID
// twice). Each check answers "" when it passes, else the text to report.
#include <string>

#include <json/json.h>

#include "Xml/TWXmlElement.h"

namespace scrivener {

// How deep the representation's tree may nest, so that the written project
// stays within what the project-file parser reads back.
inline constexpr int kMaxTreeDepth = 40;
// How many binder items one write-back may place.
inline constexpr std::size_t kMaxPlacedItems = 1000000;
// How deep binder items may nest in a written project file: each level costs
// the parser two elements, and an item's metadata four more.
inline constexpr int kMaxBinderDepth = 45;

// A JSON value the way the write-back reads it as text: a string as it is, a
// number in decimal, true and false, null as "". Only for values that passed
// the check (objects and arrays give "").
std::string representationText(const Json::Value& value);
// Whether the value can be read as text.
bool isRepresentationText(const Json::Value& value);

std::string checkRepresentation(const Json::Value& representation, bool legacy);
std::string checkBinder(const TWLibrary::TWXmlElement* binder);
// How deep the binder items below parent nest (the Binder's own items are 1).
int binderItemDepth(const TWLibrary::TWXmlElement* parent);

}  // namespace scrivener
