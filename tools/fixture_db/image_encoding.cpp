/*
 * Turns a raster into the bytes of a JPEG or PNG file in memory, using libjpeg and libspng. Both
 * encoders let the library allocate the output, take ownership of that buffer and copy it into a
 * string. Library failures end up as viewer::Error: libjpeg's arrive by a long jump out of its
 * error callback, libspng's as status codes checked after each step.
 */
#include "image_encoding.h"

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <spng.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "common/error.h"

namespace fixture {

namespace {

// The buffers of both libraries come from malloc, so they must be released with free and not with
// delete.
struct FreeDeleter {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

// libjpeg reports fatal errors through error_exit, which must not return; it jumps back to the
// encoder's entry instead, so no C++ object lives between the jump and its target.
struct JpegErrorManager {
    // Must stay the first member: jpeg_error_exit receives a pointer to base and casts it to the
    // whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    // Makes setjmp in compress_rgb return 1, which selects its failure branch. The message is
    // formatted before the jump, while the error details are still at hand.
    std::longjmp(manager->jump, 1);
}

// Plain C-style encoder: returns false with `error->message` set on failure; *output is malloc'd.
bool compress_rgb(const unsigned char* pixels, int width, int height, int quality, unsigned char** output,
                  unsigned long* size, JpegErrorManager* error) {
    jpeg_compress_struct info;
    // Fills in the default handlers first and then replaces the fatal one. This comes before
    // jpeg_create_compress, which can already report an error.
    info.err = jpeg_std_error(&error->base);
    error->base.error_exit = jpeg_error_exit;
    // Returns 0 on the direct call, so encoding goes on. A later fatal error comes back here with
    // 1. The jump runs no destructors, so locals of this function must not need any.
    if (setjmp(error->jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // With *output null and *size zero, libjpeg allocates the buffer itself and enlarges it as
    // needed.
    jpeg_mem_dest(&info, output, size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Picks its defaults from in_color_space, so the colour space has to be set before this call
    // and the quality after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const auto stride = static_cast<std::size_t>(width) * 3;
    while (info.next_scanline < info.image_height) {
        // Rows are packed without padding: at width 480 the stride is 1440 bytes, so row 10 begins
        // at byte 14400. libjpeg's signature wants a non-const row although it only reads it,
        // hence the cast.
        JSAMPROW row = const_cast<unsigned char*>(pixels + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the remaining data and sets the final *output and *size, so neither may be used
    // before it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Owns one libspng context.
class SpngContext {
  public:
    explicit SpngContext(int flags) : context_(spng_ctx_new(flags)) {
        if (context_ == nullptr) throw viewer::Error("cannot create a PNG encoder");
    }
    SpngContext(const SpngContext&) = delete;
    SpngContext& operator=(const SpngContext&) = delete;
    // Leaves the source null, so its destructor does not free the context a second time.
    SpngContext(SpngContext&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
    SpngContext& operator=(SpngContext&& other) noexcept {
        // Without this test, a self-move would free the context that is about to be kept.
        if (this != &other) {
            if (context_ != nullptr) spng_ctx_free(context_);
            context_ = std::exchange(other.context_, nullptr);
        }
        return *this;
    }
    ~SpngContext() {
        if (context_ != nullptr) spng_ctx_free(context_);
    }
    spng_ctx* get() const noexcept { return context_; }

  private:
    spng_ctx* context_;
};

// libspng returns 0 for success; step names the failed stage in the message.
void check_spng(int status, const char* step) {
    if (status != 0)
        throw viewer::Error(std::string("cannot encode a PNG image (") + step +
                            "): " + spng_strerror(status));
}

}  // namespace

std::string encode_jpeg(const Raster& image, int quality) {
    // compress_rgb reads three bytes per pixel, so a raster with an alpha channel would be read
    // out of step.
    if (image.channel_count() != 3) throw viewer::Error("cannot encode a JPEG image: the raster is not RGB");
    unsigned char* output = nullptr;
    unsigned long size = 0;
    JpegErrorManager error{};
    const bool done =
        compress_rgb(image.pixels().data(), image.width(), image.height(), quality, &output, &size, &error);
    // Owned before the string is built, so the buffer is released even if that allocation throws.
    const std::unique_ptr<unsigned char, FreeDeleter> owned(output);
    if (!done) throw viewer::Error(std::string("cannot encode a JPEG image: ") + error.message);
    return std::string(reinterpret_cast<const char*>(owned.get()), size);
}

std::string encode_png(const Raster& image) {
    SpngContext context(SPNG_CTX_ENCODER);
    // Has to be set before encoding, because it makes libspng keep the file in memory for
    // spng_get_png_buffer.
    check_spng(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1), "output");
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(image.width());
    header.height = static_cast<std::uint32_t>(image.height());
    header.bit_depth = 8;
    header.color_type =
        image.channel_count() == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    check_spng(spng_set_ihdr(context.get(), &header), "header");
    // SPNG_FMT_PNG says the pixels already have the layout given in the header, so none are
    // converted. The finalize flag writes the closing chunk; without it the file would be
    // incomplete.
    check_spng(spng_encode_image(context.get(), image.pixels().data(), image.pixels().size(), SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE),
               "pixels");
    std::size_t size = 0;
    int status = 0;
    // The call hands the buffer over to the caller, so it is owned here, apart from the context.
    const std::unique_ptr<void, FreeDeleter> buffer(spng_get_png_buffer(context.get(), &size, &status));
    check_spng(status, "buffer");
    if (!buffer) throw viewer::Error("cannot encode a PNG image: the encoder returned no data");
    return std::string(static_cast<const char*>(buffer.get()), size);
}

}  // namespace fixture
