/*
 * Chooses the JPEG or PNG decoder from the leading bytes of the data, so a file's extension plays
 * no part. The file variant reads the whole file into memory and goes through the same choice.
 */
#include "imaging/image_decoding.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "common/error.h"
#include "imaging/jpeg_decoding.h"
#include "imaging/png_decoding.h"

namespace imaging {
namespace {

constexpr std::array<unsigned char, 3> JPEG_SIGNATURE{0xFF, 0xD8, 0xFF};
constexpr std::array<unsigned char, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

template <std::size_t N>
bool starts_with(std::string_view bytes, const std::array<unsigned char, N>& signature) {
    // Input shorter than the signature, empty input included, is a mismatch; the loop below would
    // otherwise read past its end.
    if (bytes.size() < N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        // Where char is signed, byte 0xFF reads as −1 and would not equal 255, hence the cast.
        if (static_cast<unsigned char>(bytes[i]) != signature[i]) return false;
    }
    return true;
}

}  // namespace

RgbImage decode_image(std::string_view bytes) {
    if (starts_with(bytes, JPEG_SIGNATURE)) return decode_jpeg(bytes);
    if (starts_with(bytes, PNG_SIGNATURE)) return decode_png(bytes);
    throw viewer::Error("Cannot decode the image: it is neither a JPEG nor a PNG file.");
}

RgbImage decode_image_file(const std::filesystem::path& path) {
    std::string bytes;
    {
        // Binary mode keeps line-end translation from altering the bytes, and the block closes the
        // file before decoding starts.
        std::ifstream file(path, std::ios::binary);
        if (!file) throw viewer::Error("Cannot open the image '" + path.filename().string() + "'.");
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad()) throw viewer::Error("Cannot read the image '" + path.filename().string() + "'.");
    }
    try {
        return decode_image(bytes);
    } catch (const viewer::Error& error) {
        // Adds the file name, without its directories, to the decoder's message; exceptions of
        // other types pass through unchanged.
        throw viewer::Error("'" + path.filename().string() + "': " + error.what());
    }
}

}  // namespace imaging
