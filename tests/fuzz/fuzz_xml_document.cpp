// Loading arbitrary bytes as a document: no crash, and whatever loads is
// saved as text that loads again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Xml/TWXmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    ResultInfo result;
    auto document = TWLibrary::TWXmlDocument::LoadFromString(input, result);
    if (!document) {
        if (result.code != 1) {
            std::abort();
        }
        return 0;
    }
    const std::string written = document->ToString();
    ResultInfo again;
    auto reloaded = TWLibrary::TWXmlDocument::LoadFromString(written, again);
    if (!reloaded) {
        std::abort();  // the writer produced text that does not parse
    }
    return 0;
}
