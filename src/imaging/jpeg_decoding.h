#pragma once

#include <string_view>

#include "imaging/image.h"

namespace imaging {

// A JPEG file as 8-bit RGB, as decode_image (image_decoding.h) describes it.
RgbImage decode_jpeg(std::string_view bytes);

}  // namespace imaging
