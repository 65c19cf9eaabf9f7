// UTF-8 repair, validation, cutting and the wide conversions on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Util/StringUtils.h"

// The input is repaired, converted to wide text and back, and cut at four limits, with an abort
// when a result breaks its rule. The strictest rules apply only to valid text without NUL or DEL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string repaired = SanitizeUtf8(text);
    if (!IsValidUtf8(repaired)) std::abort();

    const bool valid = IsValidUtf8(text);
    const bool plain = text.find('\0') == std::string::npos && text.find('\x7F') == std::string::npos;
    if (valid && plain) {
        // Valid text comes back unchanged, but for the controls it replaces.
        std::string expected;
        for (char c : text) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // would count as controls.
            const bool control = static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
            expected += control ? std::string("\xEF\xBF\xBD") : std::string(1, c);
        }
        if (repaired != expected) std::abort();
    }

    const auto wide = Utf8ToWide(text);
    // Other text may be refused, but whatever does convert must come back byte for byte.
    if (valid && plain && !wide) std::abort();
    if (wide) {
        const auto back = WideToUtf8(*wide);
        if (!back || *back != text) std::abort();
    }

    for (int n : {0, 1, static_cast<int>(size / 2), static_cast<int>(size)}) {
        const std::string cut = TruncateUtf8(text, n);
        // A cut must be a prefix of the input, with nothing added such as an ellipsis.
        if (cut.size() > size || text.compare(0, cut.size(), cut) != 0) std::abort();
        if (valid && plain && !IsValidUtf8(cut)) std::abort();
        const std::string word = TruncateAtWordBreak(text, n);
        const std::string sentence = TruncateAtSentenceEnd(text, n);
        if (text.compare(0, word.size(), word) != 0 || text.compare(0, sentence.size(), sentence) != 0) std::abort();
    }
    return 0;
}
