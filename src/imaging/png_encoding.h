#pragma once

#include <string>
#include <string_view>

#include "imaging/image.h"

namespace imaging {

// The picture as a PNG file, compressed as small as the encoder gets it.
std::string encode_png(const RgbaImage& image);
// The picture as a PNG file with size optimisation: adaptive row filters and a deflate setting that
// stays within a few per cent of the smallest output at a fraction of its time (shaking maps).
std::string encode_png(const RgbImage& image);
// "data:image/png;base64," followed by the Base64 text of `png_bytes`.
std::string png_data_uri(std::string_view png_bytes);

}  // namespace imaging
