#pragma once
// The pixel size of encoded image bytes, read from the image's header.
#include <cstdint>
#include <vector>

struct ImageSize {
    int width = 0;
    int height = 0;
};

// 0 x 0 when the bytes are no image that the image loaders know.
ImageSize ReadImageSize(const std::vector<std::uint8_t>& bytes);
