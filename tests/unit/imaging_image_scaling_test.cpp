/*
 * Checks the downscaling of large maps: fitted_size picks a size whose longer side is at most
 * 4096, box_downscale averages the source area under each output pixel, and fit_within brings a
 * whole RgbImage to the fitted size. A source pixel cut by an output edge counts by the share
 * covered. Buffers of the wrong length and targets that are empty or larger than the source throw
 * viewer::Error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "imaging/image_scaling.h"

namespace {

using imaging::ImageSize;
using Pixels = std::vector<std::uint8_t>;

TEST(ImageScaling, LargeMapsFitTheLongerSideAndKeepTheirAspect) {
    const struct {
        imaging::ImageSize from;
        imaging::ImageSize to;
    } cases[] = {
        {{5000, 3000}, {4096, 2458}},  // 2457.6 rounds up
        {{3000, 5000}, {2458, 4096}}, {{8192, 8192}, {4096, 4096}},
        {{4097, 4097}, {4096, 4096}}, {{8192, 3}, {4096, 2}},    // 1.5 rounds up
        {{10000, 1}, {4096, 1}},      {{1, 100000}, {1, 4096}},  // 0.04 would vanish: at least one pixel
        {{4096, 4096}, {4096, 4096}},                            // at the limit: unchanged
        {{4096, 100}, {4096, 100}},   {{2000, 1500}, {2000, 1500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.width << " x " << c.from.height);
        EXPECT_EQ(imaging::fitted_size(c.from.width, c.from.height), c.to);
    }
}

TEST(ImageScaling, EachPixelIsTheMeanOfTheAreaItCovers) {
    const struct {
        const char* name;
        imaging::ImageSize from;
        int channels;
        Pixels pixels;
        imaging::ImageSize to;
        // Alpha is averaged like the colours and does not weight them: reds 10, 20, 30 and 40 give
        // 25 although two of those pixels have alpha 0. From 3 to 2 pixels, each output spans 1.5
        // sources: (0 + 30 / 2) / 1.5 = 10 and (30 / 2 + 90) / 1.5 = 70.
        Pixels expected;
    } cases[] = {
        // 2:1 both ways, RGBA: every output pixel averages a 2 x 2 block, channel by channel, rounded to
        // the nearest value (0.25 down, 0.75 and 0.5 up).
        {"halved rgba",
         {4, 2},
         4,
         {10, 0, 1, 0, 20, 0, 1, 255, 100, 200, 0, 9, 101, 200, 0,   9,
          30, 4, 1, 0, 40, 8, 0, 255, 102, 200, 0, 9, 103, 201, 255, 9},
         {2, 1},
         {25, 3, 1, 128, 102, 200, 64, 9}},
        // 3 -> 2: the middle source pixel is shared, half to each output pixel.
        {"fractional coverage",
         {3, 1},
         3,
         {0, 0, 0, 30, 60, 3, 90, 150, 255},
         {2, 1},
         {10, 20, 1, 70, 120, 171}},
        {"fractional coverage down a column", {1, 3}, 1, {0, 30, 90}, {1, 2}, {10, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imaging::box_downscale(c.pixels, c.from, c.channels, c.to), c.expected);
    }
}

TEST(ImageScaling, AUniformColourStaysExactlyThatColour) {
    const Pixels colour = {17, 200, 255, 128};
    Pixels rgba;
    for (int i = 0; i < 7 * 5; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
    // 7 to 3 and 5 to 2 cut source pixels on both axes, so the fractional weights must still add
    // up to the whole area, or a channel at 255 would drift.
    const Pixels scaled = imaging::box_downscale(rgba, {7, 5}, 4, {3, 2});
    // The loop below runs over what came back, so an empty result would pass it unchecked.
    ASSERT_EQ(scaled.size(), 3u * 2u * 4u);
    for (std::size_t i = 0; i < scaled.size(); ++i) EXPECT_EQ(scaled[i], colour[i % 4]) << i;

    imaging::RgbImage map{5000, 3, {}};
    for (int i = 0; i < 5000 * 3; ++i) map.pixels.insert(map.pixels.end(), {3, 141, 254});
    // 3 x 4096 / 5000 is 2.46, so the three rows become two.
    const imaging::RgbImage fitted = imaging::fit_within(std::move(map));
    EXPECT_EQ(fitted.width, 4096);
    EXPECT_EQ(fitted.height, 2);
    Pixels expected;
    for (int i = 0; i < 4096 * 2; ++i) expected.insert(expected.end(), {3, 141, 254});
    EXPECT_EQ(fitted.pixels, expected);
}

TEST(ImageScaling, RefusesBuffersThatDoNotMatchTheirSize) {
    // 2 x 2 pixels of 3 channels need 12 values; this buffer is one short.
    EXPECT_THROW(imaging::box_downscale(Pixels(11), {2, 2}, 3, {1, 1}), viewer::Error);
    EXPECT_THROW(imaging::box_downscale(Pixels(12), {2, 2}, 3, {3, 1}), viewer::Error);  // not a reduction
    EXPECT_THROW(imaging::box_downscale(Pixels(12), {2, 2}, 3, {0, 1}), viewer::Error);
}

}  // namespace
