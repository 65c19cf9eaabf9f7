// The RTF reader on arbitrary bytes, in both modes: it must end, never read
// out of bounds, and always answer well-formed UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Rtf/RtfReader.h"

namespace {

// Well-formed UTF-8 by the Unicode table (controls and 7F allowed: the reader
// passes them through).
bool IsWellFormed(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        size_t length = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                                     : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        uint32_t cp = length == 1 ? b : b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string rtf(reinterpret_cast<const char*>(data), size);
    std::string whole = RtfToText(rtf);
    std::string first = RtfFirstParagraphToText(rtf);
    if (!IsWellFormed(whole) || !IsWellFormed(first)) std::abort();
    // The first paragraph is where the whole text begins.
    if (whole.compare(0, first.size(), first) != 0) std::abort();
    return 0;
}
