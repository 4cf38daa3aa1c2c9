#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace imaging {

// Pictures announcing more pixels than this cannot be converted for the page (about 190 MB of RGB): they
// count as damaged, so that a sound copy is fetched again.
inline constexpr std::size_t MAX_IMAGE_PIXELS = 64u * 1024u * 1024u;

// Whether `bytes` hold a whole JPEG or PNG picture as far as its structure shows: the format's signature,
// then segments (JPEG) or chunks (PNG, each with a matching CRC-32) that each lie within the bytes, up to
// the end marker (EOI, IEND), with a frame header announcing a size of 1 to MAX_IMAGE_PIXELS pixels.
// Catches what a transfer or a server can do to an image file (cut short, empty, an HTML page in its
// place, bytes changed) without decoding a pixel; bytes after the end marker are allowed.
bool is_whole_image(std::string_view bytes);

// The same for a file; false when it cannot be read.
bool is_whole_image_file(const std::filesystem::path& file);

}  // namespace imaging
