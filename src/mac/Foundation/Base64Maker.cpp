/*
 * Converts platform text to std::string, runs the Base64 routine and converts the result back.
 */
#include "Foundation/Base64Maker.h"

#include "Util/Base64.h"

PlatformString Base64Maker::encodeString(const PlatformString& text) {
    return ToNSString(Base64EncodeString(ToStdString(text)));
}

PlatformString Base64Maker::decodeString(const PlatformString& text) {
    return ToNSString(Base64DecodeString(ToStdString(text)));
}
