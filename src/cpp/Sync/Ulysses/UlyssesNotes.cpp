/*
 * Splits a note into a property name and a value, and writes such a note, with a colon on the
 * first line as the divider both ways.
 */
#include "Sync/Ulysses/UlyssesNotes.h"

#include "Util/StringUtils.h"

namespace {

const char* const kBlanks = "\t\r\n ";

}  // namespace

std::optional<std::pair<std::string, std::string>> ParseNoteProperty(const std::string& note) {
    const std::size_t lineEnd = note.find_first_of("\r\n");
    const std::size_t firstLineLength = lineEnd == std::string::npos ? note.size() : lineEnd;
    if (firstLineLength < 2) {
        return std::nullopt;
    }
    // The search starts at index 1, so ":a: b" gives the name ":a" and the value "b".
    const std::size_t colon = note.find(':', 1);
    if (colon == std::string::npos || colon >= firstLineLength) {
        return std::nullopt;
    }
    return std::make_pair(Trim(note.substr(0, colon), kBlanks), Trim(note.substr(colon + 1), kBlanks));
}

std::string NoteTextForProperty(const std::string& name, const std::string& value) {
    return ContainsAnyOf(value, "\r\n") ? name + ":\n" + value : name + ": " + value;
}

bool IsWritablePropertyName(const std::string& name) {
    return !name.empty() && Trim(name, kBlanks) == name && !ContainsAnyOf(name, ":\r\n");
}
