#pragma once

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
// A file name taken from a link that may become a path in the cache: the last segment, unless that is
// empty, "." or "..", in which case there is none.
bool is_safe_file_name(std::string_view name);

}  // namespace data_service
