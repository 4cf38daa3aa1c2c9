#pragma once

#include <cstdint>
#include <vector>

namespace imaging {

// An 8-bit RGBA picture, rows top to bottom, 4 bytes a pixel.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// An 8-bit RGB picture, rows top to bottom, 3 bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

}  // namespace imaging
