// The hand-written element parser on arbitrary bytes: it must neither crash
// nor recurse without bound, and what it accepts writes out again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Xml/TWXmlElement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string text = input;
    ResultInfo result;
    auto element = TWLibrary::TWXmlElement::ParseElement(text, result);
    if (element) {
        if (result.code != 0 || text.size() >= input.size() ||
            input.compare(input.size() - text.size(), text.size(), text) != 0) {
            std::abort();  // only what was read may leave the front
        }
        (void)element->ToString(0);
    } else if (result.code != 1 || result.message.empty() || text != input) {
        std::abort();
    }
    return 0;
}
