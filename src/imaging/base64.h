#pragma once

#include <string>
#include <string_view>

// Base64 (RFC 4648, the standard alphabet with "=" padding): pictures and files travel to and from the
// page as data URLs.
namespace imaging {

std::string base64_encode(std::string_view bytes);

// The bytes of a Base64 text. Characters outside the alphabet (line breaks, blanks) are skipped. Throws
// viewer::Error "The image data is not valid Base64." for text that is not Base64: groups that are not
// whole, more than two "=", or "=" before the end.
std::string base64_decode(std::string_view text);

}  // namespace imaging
