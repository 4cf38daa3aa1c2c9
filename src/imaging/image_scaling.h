#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace imaging {

// Shaking maps are shown at most this many pixels wide or tall; larger ones are scaled down first, which
// keeps their data URI, the time to encode it and the memory it holds in bounds.
inline constexpr int MAX_MAP_SIDE = 4096;

struct ImageSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The size a `width` x `height` picture is shown at: unchanged when neither side exceeds `max_side`,
// otherwise the longer side becomes `max_side` and the other keeps the aspect ratio, rounded to the
// nearest pixel and at least 1.
ImageSize fitted_size(int width, int height, int max_side = MAX_MAP_SIDE);

// Area-average (box) reduction of 8-bit interleaved samples, `channels` a pixel, to a size no larger on
// either side: every output pixel is the mean of the source area it covers, partly covered source pixels
// counting by the fraction covered, rounded to the nearest value. A uniform picture keeps its colour.
std::vector<std::uint8_t> box_downscale(const std::vector<std::uint8_t>& pixels, ImageSize from, int channels,
                                        ImageSize to);

// The picture at its fitted_size: the same pixels when it already fits, else box_downscale'd.
RgbImage fit_within(RgbImage image, int max_side = MAX_MAP_SIDE);
RgbaImage fit_within(RgbaImage image, int max_side = MAX_MAP_SIDE);

}  // namespace imaging
