/*
 * Turns PNG bytes held in memory into 8-bit RGB pixels with libspng. decode_png reads the header
 * first, refuses an oversized picture, and only then allocates the pixels and decodes into them.
 * The libspng statuses go through check, which throws on failure; SpngDecoder then frees the
 * context while the stack unwinds.
 */
#include "imaging/png_decoding.h"

#include <spng.h>

#include <string>

#include "common/error.h"
#include "imaging/image_decoding.h"

namespace imaging {
namespace {

// Owns one libspng decoding context.
class SpngDecoder {
  public:
    SpngDecoder() : context_(spng_ctx_new(0)) {
        if (!context_) throw viewer::Error("Cannot create a PNG decoder.");
    }
    // A copy would make two owners free the same context.
    SpngDecoder(const SpngDecoder&) = delete;
    SpngDecoder& operator=(const SpngDecoder&) = delete;
    ~SpngDecoder() { spng_ctx_free(context_); }
    spng_ctx* get() const { return context_; }

  private:
    spng_ctx* context_;
};

void check(int status) {
    if (status != 0)
        throw viewer::Error(std::string("Cannot decode the PNG image: ") + spng_strerror(status) + ".");
}

}  // namespace

RgbImage decode_png(std::string_view bytes) {
    SpngDecoder decoder;
    check(spng_set_png_buffer(decoder.get(), bytes.data(), bytes.size()));
    spng_ihdr header{};
    check(spng_get_ihdr(decoder.get(), &header));
    // Multiplied as std::size_t because the header fields are 32-bit: 65536 x 65536 would wrap to
    // 0 there and pass the limit.
    if (static_cast<std::size_t>(header.width) * header.height > MAX_DECODED_PIXELS) {
        throw viewer::Error("Cannot decode the PNG image: the picture of " + std::to_string(header.width) +
                            "x" + std::to_string(header.height) + " pixels is too large.");
    }
    // Without SPNG_DECODE_TRNS and SPNG_DECODE_GAMMA the colours come out as stored: transparency and
    // gamma are ignored, as when an alpha channel is simply dropped.
    std::size_t size = 0;
    // Three bytes a pixel: a 4 x 2 picture takes 24.
    check(spng_decoded_image_size(decoder.get(), SPNG_FMT_RGB8, &size));
    RgbImage image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.pixels.resize(size);
    check(spng_decode_image(decoder.get(), image.pixels.data(), size, SPNG_FMT_RGB8, 0));
    return image;
}

}  // namespace imaging
