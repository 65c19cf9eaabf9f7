#pragma once
// Sheet properties kept as Ulysses notes: "name: value", or "name:", a line
// break and the value when the value spans lines.
#include <optional>
#include <string>
#include <utility>

// The property a note holds: the text before the first colon of its first
// line (a colon in the very first place belongs to the name) and everything
// after that colon, both trimmed of blanks, tabs and line breaks. Nothing
// when the first line has no such colon. Linear in the note's length.
std::optional<std::pair<std::string, std::string>> ParseNoteProperty(const std::string& note);

// The note text for a property.
std::string NoteTextForProperty(const std::string& name, const std::string& value);

// Whether a property name reads back as itself from the note written for it.
bool IsWritablePropertyName(const std::string& name);
