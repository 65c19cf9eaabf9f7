#pragma once
// Small text operations the shell adds to the platform's strings.
#include <set>
#include <string>
#include <vector>

#include "Foundation/PlatformText.h"

// True when every byte is a decimal digit (also for "").
bool isValidInteger(const std::string& text);
// "&" first, then (with includeQuotes) the double quote, then "<" and ">".
std::string stringByEncodingXMLCharacters(const std::string& text, bool includeQuotes);
// "&amp;", "&quot;", "&lt;", "&gt;" and "&#10", each over the whole text in
// that order.
std::string stringByDecodingXMLCharacters(const std::string& text);
std::string unescapeXMLString(const std::string& text);
// Double quotes doubled, tabs written as the two characters \t.
std::string validCSVString(const std::string& text);
// Only the characters XML 1.0 allows: TAB, LF, CR, U+0020-U+D7FF,
// U+E000-U+FFFD and U+10000-U+10FFFF. "" for text that is not UTF-8.
std::string validXMLString(const std::string& text);
std::string validXMLStringWithEscapesIncludeQuotes(const std::string& text, bool includeQuotes);
bool isEmptyString(const PlatformString& text);
std::string stringByRemovingMultipleSpaces(const std::string& text);
// For each object the array holds, the index of its first equal element.
std::set<size_t> indexesForObjects(const std::vector<std::string>& array, const std::vector<std::string>& objects);
