#pragma once
// Base64 of platform text, as the shell hands text and JSON to the page.
#include "Foundation/PlatformText.h"

class Base64Maker {
public:
    // The Base64 of the text's UTF-8 bytes; no text counts as empty.
    static PlatformString encodeString(const PlatformString& text);
    // The decoded bytes read as UTF-8 up to their first NUL; none when they
    // are not UTF-8.
    static PlatformString decodeString(const PlatformString& text);
};
