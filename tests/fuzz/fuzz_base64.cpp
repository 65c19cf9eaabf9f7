// Base64 text from outside (links in documents, bundle file names): the
// decoder must stay inside its buffers for any bytes, and what it decodes
// must encode back to text that decodes the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Util/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(data);
    int outLength = 0;
    unsigned char* decoded = unbase64(text, static_cast<int>(size), &outLength);
    const std::string viaWrapper = Base64DecodeString(std::string(text, size));
    if (decoded != nullptr) {
        if (static_cast<size_t>(outLength) != viaWrapper.size() || static_cast<size_t>(outLength) > size ||
            std::memcmp(decoded, viaWrapper.data(), viaWrapper.size()) != 0) {
            std::abort();
        }
        std::free(decoded);
    } else if (!viaWrapper.empty()) {
        std::abort();
    }
    if (!viaWrapper.empty() && Base64DecodeString(Base64EncodeString(viaWrapper)) != viaWrapper) {
        std::abort();
    }
    return 0;
}
