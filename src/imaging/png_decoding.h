#pragma once

#include <string_view>

#include "imaging/image.h"

namespace imaging {

// A PNG file as 8-bit RGB, as decode_image (image_decoding.h) describes it.
RgbImage decode_png(std::string_view bytes);

}  // namespace imaging
