#pragma once
// The boundary between core text (any bytes, taken as UTF-8) and platform
// text (valid UTF-8 without NUL, or none at all), as the shell hands it to the
// platform's calls. Text that is not valid UTF-8 becomes no text, and the
// platform call that receives it acts as for a missing argument.
#include <optional>
#include <string>
#include <vector>

using PlatformString = std::optional<std::string>;

// The bytes up to the first NUL; none when they are not valid UTF-8.
PlatformString ToNSString(const std::string& text);
// The same for a C string; a null pointer gives none.
PlatformString ToNSString(const char* text);
// Exactly the bytes; none gives "".
std::string ToStdString(const PlatformString& text);
std::vector<std::string> ToStringVector(const std::vector<PlatformString>& strings);
