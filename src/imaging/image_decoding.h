#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "imaging/image.h"
#include "imaging/image_file_check.h"

namespace imaging {

// Pictures larger than this are refused before any pixel memory is taken (about 190 MB of RGB).
inline constexpr std::size_t MAX_DECODED_PIXELS = MAX_IMAGE_PIXELS;

// A JPEG or PNG file (recognised by its signature, whatever its name) as 8-bit RGB: an alpha channel
// is dropped, a palette expanded, grey repeated on the three channels, 16-bit samples cut to 8 bits.
// Throws viewer::Error naming the problem for any other content, a damaged or truncated file, or a
// picture above MAX_DECODED_PIXELS.
RgbImage decode_image(std::string_view bytes);
RgbImage decode_image_file(const std::filesystem::path& path);

}  // namespace imaging
