#include "common/text.h"

#include <algorithm>

namespace viewer {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
}  // namespace

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
    if (ending.size() > text.size()) return false;
    const auto tail = text.substr(text.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

namespace {

// The no-break spaces that spreadsheets and copied web text put around values: U+00A0, U+2007 (figure
// space) and U+202F (narrow no-break space), in UTF-8.
constexpr std::string_view NO_BREAK_SPACES[] = {"\xC2\xA0", "\xE2\x80\x87", "\xE2\x80\xAF"};

std::size_t space_at_front(std::string_view text) {
    if (is_space(text.front())) return 1;
    for (const auto space : NO_BREAK_SPACES) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t space_at_back(std::string_view text) {
    if (is_space(text.back())) return 1;
    for (const auto space : NO_BREAK_SPACES) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        const std::size_t width = space_at_front(text);
        if (width == 0) break;
        text.remove_prefix(width);
    }
    while (!text.empty()) {
        const std::size_t width = space_at_back(text);
        if (width == 0) break;
        text.remove_suffix(width);
    }
    return text;
}

std::string percent_encode_unreserved(std::string_view text) {
    static constexpr std::string_view HEX = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '.' || c == '-' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0f];
        }
    }
    return out;
}

bool less_in_lower_case(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
    });
}

}  // namespace viewer
