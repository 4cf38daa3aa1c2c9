#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace data_service {

// Percent-encodes every byte except ASCII letters, digits and _ . - ~ : / ? & = %, with upper-case hex,
// so an already encoded URL is not encoded twice.
std::string percent_encode_url(std::string_view url);
// %XX stands for one byte; the bytes are read as UTF-8, invalid sequences becoming U+FFFD. '+' stays.
std::string percent_decode(std::string_view text);
// Replaces invalid UTF-8 sequences by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// Standard relative-reference resolution (RFC 3986) of `reference` against `base`.
std::string resolve_url(std::string_view base, std::string_view reference);
// The last path segment of a link, "/" and "\" both separating; "" when the link ends in a separator.
std::string last_path_segment(std::string_view link);
// The longest file name that common file systems hold (255 bytes, or 255 UTF-16 units on Windows,
// which a name of at most 255 UTF-8 bytes never exceeds).
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
// A file name taken from a link that may become a path in the cache: not empty, ".", "..", nor longer
// than MAX_FILE_NAME_BYTES; without a separator, a NUL or another control character; not ending in a dot
// or a space; and not a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any
// extension).
bool is_safe_file_name(std::string_view name);
// "scheme://host:port" in lower case, with the scheme's default port written out; "" for a URL without
// a scheme or a host. Two URLs of the same origin are served by the same server.
std::string url_origin(std::string_view url);
// Both URLs have an origin and it is the same.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace data_service
