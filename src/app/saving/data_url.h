#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view EMPTY_IMAGE_MESSAGE = "The generated image is empty.";

// True when `data_url` has the comma that separates its header from its data.
bool has_data_url_payload(std::string_view data_url);

// The bytes of a data URL: the Base64 text after the first comma, decoded; the header before it is not
// examined. Characters outside the Base64 alphabet (line breaks, blanks) are skipped. Throws
// viewer::Error with EMPTY_IMAGE_MESSAGE when there is no comma, and a message of its own for text that
// is not Base64 (wrong padding, a cut-off last group).
std::string decode_data_url(std::string_view data_url);

}  // namespace app
