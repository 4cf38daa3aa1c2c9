#pragma once

#include <filesystem>
#include <string_view>

namespace data_service {

// Whether `bytes` hold a whole JPEG or PNG picture as far as its structure shows: the format's signature,
// then segments (JPEG) or chunks (PNG) that each lie within the bytes, up to the end marker (EOI, IEND).
// Catches what a transfer or a server can do to an image file (cut short, empty, an HTML page in its
// place) without decoding a pixel; bytes after the end marker are allowed.
bool is_whole_image(std::string_view bytes);

// The same for a file; false when it cannot be read.
bool is_whole_image_file(const std::filesystem::path& file);

}  // namespace data_service
