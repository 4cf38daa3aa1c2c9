#include "imaging/image_scaling.h"

#include <algorithm>
#include <cstddef>

#include "common/error.h"

namespace imaging {
namespace {

// One source pixel's share of an output pixel along one axis.
struct Tap {
    std::size_t source;
    std::uint64_t weight;
};

// The taps of every output index when `from` source pixels shrink to `to`. Measured in units of
// 1 / (from * to) of the source extent, output pixel o covers [o * from, (o + 1) * from) and source
// pixel i covers [i * to, (i + 1) * to); the overlaps are whole numbers and each output's weights
// add up to exactly `from`.
std::vector<std::vector<Tap>> taps(std::size_t from, std::size_t to) {
    std::vector<std::vector<Tap>> all(to);
    for (std::size_t o = 0; o < to; ++o) {
        const std::uint64_t begin = o * from;
        const std::uint64_t end = begin + from;
        for (std::size_t i = begin / to; i < from && i * to < end; ++i) {
            const std::uint64_t overlap =
                std::min<std::uint64_t>(end, (i + 1) * to) - std::max<std::uint64_t>(begin, i * to);
            if (overlap > 0) all[o].push_back({i, overlap});
        }
    }
    return all;
}

template <typename Image>
Image fit(Image image, int channels, int max_side) {
    const ImageSize from{image.width, image.height};
    const ImageSize to = fitted_size(image.width, image.height, max_side);
    if (to == from) return image;
    Image scaled;
    scaled.width = to.width;
    scaled.height = to.height;
    scaled.pixels = box_downscale(image.pixels, from, channels, to);
    return scaled;
}

}  // namespace

ImageSize fitted_size(int width, int height, int max_side) {
    if (width <= max_side && height <= max_side) return {width, height};
    const auto longer = static_cast<std::int64_t>(std::max(width, height));
    const auto shorter = static_cast<std::int64_t>(std::min(width, height));
    const int scaled =
        static_cast<int>(std::max<std::int64_t>(1, (shorter * max_side + longer / 2) / longer));
    return width >= height ? ImageSize{max_side, scaled} : ImageSize{scaled, max_side};
}

std::vector<std::uint8_t> box_downscale(const std::vector<std::uint8_t>& pixels, ImageSize from, int channels,
                                        ImageSize to) {
    const auto in_w = static_cast<std::size_t>(from.width), in_h = static_cast<std::size_t>(from.height);
    const auto out_w = static_cast<std::size_t>(to.width), out_h = static_cast<std::size_t>(to.height);
    const auto ch = static_cast<std::size_t>(channels);
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0 || channels <= 0 ||
        out_w > in_w || out_h > in_h || pixels.size() != in_w * in_h * ch)
        throw viewer::Error("Cannot scale the image: the sizes do not match its pixels.");

    const std::vector<std::vector<Tap>> columns = taps(in_w, out_w);
    const std::vector<std::vector<Tap>> rows = taps(in_h, out_h);
    // A sum is at most 255 * in_w * in_h, far inside 64 bits.
    const std::uint64_t area = static_cast<std::uint64_t>(in_w) * in_h;

    std::vector<std::uint8_t> out(out_w * out_h * ch);
    std::vector<std::uint64_t> row_sums(out_w * ch);     // one source row narrowed to out_w pixels
    std::vector<std::uint64_t> accumulated(out_w * ch);  // the weighted rows of one output row
    std::size_t narrowed_row = in_h;                     // the source row row_sums holds, none yet

    for (std::size_t oy = 0; oy < out_h; ++oy) {
        std::fill(accumulated.begin(), accumulated.end(), 0);
        for (const Tap& row : rows[oy]) {
            // The boundary row of two output rows is narrowed once for both.
            if (row.source != narrowed_row) {
                const std::uint8_t* source = pixels.data() + row.source * in_w * ch;
                for (std::size_t ox = 0; ox < out_w; ++ox) {
                    std::uint64_t* sums = row_sums.data() + ox * ch;
                    std::fill(sums, sums + ch, 0);
                    for (const Tap& column : columns[ox]) {
                        const std::uint8_t* pixel = source + column.source * ch;
                        for (std::size_t c = 0; c < ch; ++c) sums[c] += pixel[c] * column.weight;
                    }
                }
                narrowed_row = row.source;
            }
            for (std::size_t i = 0; i < accumulated.size(); ++i) accumulated[i] += row_sums[i] * row.weight;
        }
        std::uint8_t* target = out.data() + oy * out_w * ch;
        for (std::size_t i = 0; i < accumulated.size(); ++i)
            target[i] = static_cast<std::uint8_t>((accumulated[i] + area / 2) / area);
    }
    return out;
}

RgbImage fit_within(RgbImage image, int max_side) { return fit(std::move(image), 3, max_side); }
RgbaImage fit_within(RgbaImage image, int max_side) { return fit(std::move(image), 4, max_side); }

}  // namespace imaging
