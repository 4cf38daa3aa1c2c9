#pragma once

#include <string>
#include <string_view>

namespace viewer {

std::string to_lower_ascii(std::string_view text);
bool ends_with_ignoring_case(std::string_view text, std::string_view ending);
// Removes surrounding white space: space, tab, CR, LF, FF, VT and the no-break spaces U+00A0, U+2007
// and U+202F (UTF-8).
std::string_view trim(std::string_view text);
// Percent-encodes every byte but ASCII letters, digits and . - _ ~ (RFC 3986 unreserved), upper-case hex.
std::string percent_encode_unreserved(std::string_view text);
// Ordering of file names: compared in lower case, character by character.
bool less_in_lower_case(std::string_view a, std::string_view b);

}  // namespace viewer
