#include "support/image_files.h"

// libjpeg's header needs FILE and size_t declared first.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <spng.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace test_support {

std::string jpeg_file(const std::vector<std::uint8_t>& rgb, int width, int height, int quality,
                      JpegForm form) {
    // Test inputs are well formed, so libjpeg's default error handler (which exits) never fires.
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &output, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (form == JpegForm::ProgressiveWithRestarts) {
        jpeg_simple_progression(&info);
        info.restart_in_rows = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(rgb.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(output), size);
    std::free(output);
    return bytes;
}

std::string png_file(const std::vector<std::uint8_t>& samples, int width, int height, PngColour colour,
                     const std::vector<std::uint8_t>& palette) {
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                      &spng_ctx_free);
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bit_depth = 8;
    switch (colour) {
        case PngColour::Rgb:
            header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
            break;
        case PngColour::Rgba:
            header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
            break;
        case PngColour::Grey:
            header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
            break;
        case PngColour::Palette:
            header.color_type = SPNG_COLOR_TYPE_INDEXED;
            break;
    }
    spng_set_ihdr(context.get(), &header);
    if (colour == PngColour::Palette) {
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size() / 4);
        trns.n_type3_entries = plte.n_entries;
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i] = {palette[i * 4], palette[i * 4 + 1], palette[i * 4 + 2], 0};
            trns.type3_alpha[i] = palette[i * 4 + 3];
        }
        spng_set_plte(context.get(), &plte);
        spng_set_trns(context.get(), &trns);
    }
    const int status =
        spng_encode_image(context.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (status != 0) throw std::runtime_error(std::string("test PNG: ") + spng_strerror(status));
    std::size_t length = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(context.get(), &length, &error);
    std::string bytes(static_cast<const char*>(buffer), length);
    std::free(buffer);
    return bytes;
}

DecodedPng read_png(const std::string& bytes) {
    const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
    spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
    spng_ihdr header{};
    if (const int status = spng_get_ihdr(context.get(), &header); status != 0)
        throw std::runtime_error(std::string("not a PNG: ") + spng_strerror(status));
    DecodedPng decoded;
    decoded.width = static_cast<int>(header.width);
    decoded.height = static_cast<int>(header.height);
    decoded.colour_type = header.color_type;
    decoded.bit_depth = header.bit_depth;
    std::size_t size = 0;
    spng_decoded_image_size(context.get(), SPNG_FMT_RGB8, &size);
    decoded.rgb.resize(size);
    if (const int status = spng_decode_image(context.get(), decoded.rgb.data(), size, SPNG_FMT_RGB8, 0);
        status != 0)
        throw std::runtime_error(std::string("cannot read the PNG: ") + spng_strerror(status));
    return decoded;
}

}  // namespace test_support
