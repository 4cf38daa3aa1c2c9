#pragma once

#include <string>

#include "raster.h"

namespace fixture {

inline constexpr int JPEG_QUALITY = 88;

// The bytes of a baseline JPEG file of an RGB raster; throws viewer::Error when the encoder fails.
std::string encode_jpeg(const Raster& image, int quality = JPEG_QUALITY);

// The bytes of a PNG file (RGB or RGBA, 8 bits per channel); throws viewer::Error when the encoder fails.
std::string encode_png(const Raster& image);

}  // namespace fixture
