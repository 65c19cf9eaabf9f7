// Feeds arbitrary bytes to the decompressor as a block, and compresses them at
// a level taken from the first byte and checks the round trip and the bound.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Compression/pithy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* input = reinterpret_cast<const char*>(data);

    size_t declared = 0;
    if (pithy_ReadUncompressedLength(input, size, declared)) {
        // Exactly the declared size (within reason), then one byte less.
        std::vector<char> out(std::min<size_t>(declared, 1 << 20));
        const int complete = pithy_Decompress(input, size, out.data(), out.size());
        if (complete == 1 && out.size() != declared) std::abort();
        if (!out.empty()) {
            out.pop_back();
            if (pithy_Decompress(input, size, out.data(), out.size()) != 0) std::abort();
        }
    }

    if (size > 0) {
        const size_t bound = pithy_CompressedLengthBound(size);
        std::vector<char> block(bound);
        const size_t length = pithy_Compress(input, size, block.data(), block.size(), data[0] % 10);
        if (length == 0 || length > bound) std::abort();
        std::vector<char> back(size);
        if (pithy_Decompress(block.data(), length, back.data(), back.size()) != 1 ||
            std::memcmp(back.data(), input, size) != 0) {
            std::abort();
        }
    }
    return 0;
}
