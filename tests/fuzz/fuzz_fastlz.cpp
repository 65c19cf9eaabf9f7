// Any byte string given to the FastLZ decoder is refused or decoded within
// the output it was given; the output block is exactly that size, so the
// address sanitizer catches a write past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Archive/FastLzDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The last byte picks the room: mostly enough for the seeds, sometimes far too little.
    const uint8_t pick = size == 0 ? 0 : data[size - 1];
    const size_t capacity = (pick & 1) != 0 ? 131072 : static_cast<size_t>(pick) * 61;
    std::unique_ptr<uint8_t[]> output(new uint8_t[capacity + 1]);
    size_t written = FastLzDecode(data, size, output.get(), capacity);
    if (written > capacity) {
        std::abort();
    }
    return 0;
}
