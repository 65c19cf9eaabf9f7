#pragma once
// Text forms of the typed values that XML nodes hold, and the filter that
// keeps written text within what XML 1.0 allows. Independent of the C locale.
#include <string>
#include <string_view>

namespace TWLibrary {

// Plain decimal, as std::to_string writes it.
std::string ValueText(int value);
std::string ValueText(unsigned int value);
std::string ValueText(long long value);
std::string ValueText(unsigned long long value);
// Fixed notation with six decimals and a "." as the point, as std::to_string
// writes it under the classic locale.
std::string ValueText(double value);
std::string ValueText(bool value);

// Read the front of a text the way the standard sto* conversions do (leading
// white space, a sign, then as far as the text forms a number), answering 0
// where they would throw.
int ParseLeadingInt(std::string_view text);
long long ParseLeadingInt64(std::string_view text);
unsigned long ParseLeadingUnsigned(std::string_view text);
unsigned long long ParseLeadingUInt64(std::string_view text);
float ParseLeadingFloat(std::string_view text);
double ParseLeadingDouble(std::string_view text);

// What a text holds that matters to the writer and the loader.
struct XmlTextBytes {
    bool disallowedControl = false;  // a control other than TAB, LF and CR (NUL too)
    bool nonAscii = false;           // DEL or a byte of 80 or above
    bool escaped = false;            // a byte that XML escaping changes
};
XmlTextBytes ScanXmlTextBytes(std::string_view text);

// True when SanitizeUtf8 would change the text.
bool NeedsUtf8Repair(const std::string& text);

// The text without what XML 1.0 does not allow: control characters other than
// TAB, LF and CR and the non-characters U+FFFE and U+FFFF are dropped; bytes
// that are not UTF-8 become U+FFFD, as loading would make them.
std::string XmlCharactersOnly(const std::string& text);

}  // namespace TWLibrary
