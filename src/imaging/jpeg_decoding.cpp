// libjpeg's header needs FILE and size_t declared first.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>
// clang-format on

#include "imaging/jpeg_decoding.h"

#include <csetjmp>
#include <cstdint>
#include <string>

#include "common/error.h"
#include "imaging/image_decoding.h"

namespace imaging {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// decoder's entry instead, so no C++ object with a destructor lives between the jump and its target.
// A file that ends early is only a warning to libjpeg (it pads the picture with grey); here it is an
// error like any other, so a half-written map is never shown as if it were whole.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void jpeg_emit_message(j_common_ptr info, int level) {
    if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) jpeg_error_exit(info);
}

enum class Layout { Rgb, Cmyk, InvertedCmyk };

// Plain C-style decoder; returns false with `error->message` set on failure. `image` is owned by the
// caller, so the jump leaves it intact for its destructor.
bool decompress(const unsigned char* data, std::size_t size, RgbImage* image, std::string* cmyk,
                Layout* layout, JpegErrorManager* error) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&error->base);
    error->base.error_exit = jpeg_error_exit;
    error->base.emit_message = jpeg_emit_message;
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const std::size_t pixels = static_cast<std::size_t>(info.image_width) * info.image_height;
    if (pixels > MAX_DECODED_PIXELS) {
        std::snprintf(error->message, sizeof error->message, "the picture of %ux%u pixels is too large",
                      info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // libjpeg cannot turn CMYK into RGB itself; such files are read as CMYK and converted below.
    const bool is_cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = is_cmyk ? JCS_CMYK : JCS_RGB;
    *layout = !is_cmyk ? Layout::Rgb : info.saw_Adobe_marker ? Layout::InvertedCmyk : Layout::Cmyk;
    jpeg_start_decompress(&info);
    image->width = static_cast<int>(info.output_width);
    image->height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * info.output_components;
    unsigned char* rows = nullptr;
    if (is_cmyk) {
        cmyk->resize(stride * info.output_height);
        rows = reinterpret_cast<unsigned char*>(cmyk->data());
    } else {
        image->pixels.resize(stride * info.output_height);
        rows = image->pixels.data();
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rows + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Adobe applications write CMYK inverted (0 is full ink); others write it plainly.
void cmyk_to_rgb(const std::string& cmyk, Layout layout, RgbImage& image) {
    const std::size_t count = cmyk.size() / 4;
    image.pixels.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned ink[4];
        for (int c = 0; c < 4; ++c) {
            const auto value = static_cast<unsigned char>(cmyk[i * 4 + c]);
            ink[c] = layout == Layout::InvertedCmyk ? value : 255u - value;
        }
        for (int c = 0; c < 3; ++c)
            image.pixels[i * 3 + c] = static_cast<std::uint8_t>((ink[c] * ink[3] + 127u) / 255u);
    }
}

}  // namespace

RgbImage decode_jpeg(std::string_view bytes) {
    RgbImage image;
    std::string cmyk;
    Layout layout = Layout::Rgb;
    JpegErrorManager error{};
    if (!decompress(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &image, &cmyk,
                    &layout, &error)) {
        throw viewer::Error(std::string("Cannot decode the JPEG image: ") + error.message + ".");
    }
    if (layout != Layout::Rgb) cmyk_to_rgb(cmyk, layout, image);
    return image;
}

}  // namespace imaging
