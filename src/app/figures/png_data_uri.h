#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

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

// The picture as a PNG file, compressed as small as the encoder gets it.
std::string encode_png(const RgbaImage& image);
// The picture as a PNG file with size optimisation: adaptive row filters and a deflate setting that
// stays within a few per cent of the smallest output at a fraction of its time (shaking maps).
std::string encode_png(const RgbImage& image);
std::string base64_encode(std::string_view bytes);
// "data:image/png;base64," followed by the Base64 text of `png_bytes`.
std::string png_data_uri(std::string_view png_bytes);

}  // namespace app
