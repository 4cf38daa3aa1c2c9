#include "imaging/png_encoding.h"

#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>

#include "common/error.h"
#include "imaging/base64.h"

namespace imaging {
namespace {

constexpr int BEST_COMPRESSION = 9;
// Shaking maps (photographic JPEGs of maps, rows filtered adaptively): deflate level 7 with the strategy
// for filtered data comes within 4 % of level 9's size in about a quarter of its time; level 8 already
// costs two and a half times level 7 for a further 3 %, lower levels lose 5 % and more.
constexpr int MAP_LEVEL = 7;

// Owns one libspng context.
class SpngEncoder {
  public:
    SpngEncoder() : context_(spng_ctx_new(SPNG_CTX_ENCODER)) {
        if (!context_) throw viewer::Error("Cannot create a PNG encoder.");
    }
    SpngEncoder(const SpngEncoder&) = delete;
    SpngEncoder& operator=(const SpngEncoder&) = delete;
    SpngEncoder(SpngEncoder&& other) noexcept : context_(other.context_) { other.context_ = nullptr; }
    SpngEncoder& operator=(SpngEncoder&&) = delete;
    ~SpngEncoder() {
        if (context_) spng_ctx_free(context_);
    }
    spng_ctx* get() const { return context_; }

  private:
    spng_ctx* context_;
};

void check(int status, const char* step) {
    if (status != 0)
        throw viewer::Error(std::string("Cannot encode a PNG image (") + step +
                            "): " + spng_strerror(status));
}

// How hard deflate works on the filtered rows.
struct Deflate {
    int level;
    int strategy;  // a zlib strategy, or LIBRARY_STRATEGY for the encoder's own choice
};

constexpr int LIBRARY_STRATEGY = -1;

constexpr Deflate SMALLEST{BEST_COMPRESSION, LIBRARY_STRATEGY};
constexpr Deflate MAP_DEFLATE{MAP_LEVEL, Z_FILTERED};

std::string encode(const std::vector<std::uint8_t>& pixels, int width, int height, int channels,
                   std::uint8_t colour_type, Deflate deflate) {
    const std::size_t expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                 static_cast<std::size_t>(channels);
    if (width <= 0 || height <= 0 || pixels.size() != expected) {
        throw viewer::Error("Cannot encode a PNG image: the pixel buffer does not match its size.");
    }
    SpngEncoder encoder;
    check(spng_set_option(encoder.get(), SPNG_ENCODE_TO_BUFFER, 1), "buffer");
    check(spng_set_option(encoder.get(), SPNG_IMG_COMPRESSION_LEVEL, deflate.level), "compression level");
    if (deflate.strategy != LIBRARY_STRATEGY)
        check(spng_set_option(encoder.get(), SPNG_IMG_COMPRESSION_STRATEGY, deflate.strategy), "strategy");
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bit_depth = 8;
    header.color_type = colour_type;
    check(spng_set_ihdr(encoder.get(), &header), "header");
    check(spng_encode_image(encoder.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
          "pixels");
    std::size_t length = 0;
    int status = 0;
    const std::unique_ptr<void, decltype(&std::free)> buffer(
        spng_get_png_buffer(encoder.get(), &length, &status), &std::free);
    check(status, "output");
    if (!buffer) throw viewer::Error("Cannot encode a PNG image: the encoder returned nothing.");
    return std::string(static_cast<const char*>(buffer.get()), length);
}

}  // namespace

std::string encode_png(const RgbaImage& image) {
    return encode(image.pixels, image.width, image.height, 4, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, SMALLEST);
}

std::string encode_png(const RgbImage& image) {
    return encode(image.pixels, image.width, image.height, 3, SPNG_COLOR_TYPE_TRUECOLOR, MAP_DEFLATE);
}

std::string png_data_uri(std::string_view png_bytes) {
    return "data:image/png;base64," + base64_encode(png_bytes);
}

}  // namespace imaging
