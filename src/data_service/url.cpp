#include "data_service/url.h"

#include <algorithm>
#include <optional>

#include "common/text.h"

namespace data_service {

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_ascii_alphanumeric(unsigned char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

bool stays_unencoded(unsigned char c) {
    if (is_ascii_alphanumeric(c)) return true;
    constexpr std::string_view kept = "_.-~:/?&=%";
    return kept.find(static_cast<char>(c)) != std::string_view::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The parts of a URI reference, after the grammar-free split of RFC 3986 appendix B.
struct UriParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// RFC 3986: a scheme is a letter followed by letters, digits, "+", "-" and ".". Text before a colon
// that is not one ("12:30_map.png") makes a relative path, not an address of another scheme.
bool is_scheme(std::string_view text) {
    if (text.empty() || !is_ascii_letter(static_cast<unsigned char>(text.front()))) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return is_ascii_alphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

UriParts split_uri(std::string_view text) {
    UriParts parts;
    const auto scheme_end = text.find_first_of(":/?#");
    if (scheme_end != std::string_view::npos && text[scheme_end] == ':' &&
        is_scheme(text.substr(0, scheme_end))) {
        parts.scheme = std::string(text.substr(0, scheme_end));
        text.remove_prefix(scheme_end + 1);
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        const auto authority_end = text.find_first_of("/?#");
        parts.authority = std::string(text.substr(0, authority_end));
        text.remove_prefix(authority_end == std::string_view::npos ? text.size() : authority_end);
    }
    const auto fragment_start = text.find('#');
    if (fragment_start != std::string_view::npos) {
        parts.fragment = std::string(text.substr(fragment_start + 1));
        text = text.substr(0, fragment_start);
    }
    const auto query_start = text.find('?');
    if (query_start != std::string_view::npos) {
        parts.query = std::string(text.substr(query_start + 1));
        text = text.substr(0, query_start);
    }
    parts.path = std::string(text);
    return parts;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            if (input == "/..") {
                input = "/";
            } else {
                input.remove_prefix(3);
            }
            const auto last_slash = output.rfind('/');
            output.erase(last_slash == std::string::npos ? 0 : last_slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const auto segment_end = input.find('/', input.front() == '/' ? 1 : 0);
            const auto segment = input.substr(0, segment_end);
            output += segment;
            input.remove_prefix(segment.size());
        }
    }
    return output;
}

// RFC 3986 section 5.2.3.
std::string merge_paths(const UriParts& base, std::string_view reference_path) {
    std::string merged;
    if (base.authority && base.path.empty()) {
        merged = "/";
    } else if (const auto last_slash = base.path.rfind('/'); last_slash != std::string::npos) {
        merged = base.path.substr(0, last_slash + 1);
    }
    merged += reference_path;
    return merged;
}

std::string recompose(const UriParts& parts) {
    std::string out;
    if (parts.scheme) out += *parts.scheme + ":";
    if (parts.authority) out += "//" + *parts.authority;
    out += parts.path;
    if (parts.query) out += "?" + *parts.query;
    if (parts.fragment) out += "#" + *parts.fragment;
    return out;
}

}  // namespace

std::string percent_encode_url(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (const char ch : url) {
        const auto byte = static_cast<unsigned char>(ch);
        if (stays_unencoded(byte)) {
            out += ch;
        } else {
            out += '%';
            out += HEX_DIGITS[byte >> 4];
            out += HEX_DIGITS[byte & 0x0F];
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return to_valid_utf8(bytes);
}

std::string to_valid_utf8(std::string_view bytes) {
    // Each maximal subpart of an ill-formed sequence becomes one U+FFFD, as the Unicode standard
    // recommends (and as common decoders do), so the count of replacements is predictable.
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char second_low = 0x80;
        unsigned char second_high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
            if (lead == 0xED) second_high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) second_low = 0x90;   // no overlong forms
            if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
        }
        if (length == 0) {
            out += REPLACEMENT_CHARACTER;
            ++i;
            continue;
        }
        std::size_t valid = 1;
        while (valid < length && i + valid < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + valid]);
            const bool fits =
                valid == 1 ? (next >= second_low && next <= second_high) : is_continuation(next);
            if (!fits) break;
            ++valid;
        }
        if (valid == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += REPLACEMENT_CHARACTER;
        }
        i += valid;
    }
    return out;
}

std::string resolve_url(std::string_view base, std::string_view reference) {
    // RFC 3986 section 5.2.2, strict form: a reference with a scheme is always absolute.
    const UriParts r = split_uri(reference);
    const UriParts b = split_uri(base);
    UriParts t;
    if (r.scheme) {
        t.scheme = r.scheme;
        t.authority = r.authority;
        t.path = remove_dot_segments(r.path);
        t.query = r.query;
    } else {
        if (r.authority) {
            t.authority = r.authority;
            t.path = remove_dot_segments(r.path);
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path.front() == '/') {
                    t.path = remove_dot_segments(r.path);
                } else {
                    t.path = remove_dot_segments(merge_paths(b, r.path));
                }
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    t.fragment = r.fragment;
    return recompose(t);
}

std::string last_path_segment(std::string_view link) {
    const auto separator = link.find_last_of("/\\");
    if (separator == std::string_view::npos) return std::string(link);
    return std::string(link.substr(separator + 1));
}

namespace {

// Names Windows gives to devices, whatever the extension after them: a file "CON.txt" cannot be created
// there, and a cache or package copied to Windows must not hold one.
bool is_windows_device_name(std::string_view name) {
    std::string base = viewer::to_lower_ascii(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' &&
           base[3] <= '9';
}

bool has_control_character(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

bool is_safe_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.size() > MAX_FILE_NAME_BYTES) return false;
    // A name that still holds a separator or a NUL would not stay inside its folder.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    // Control characters break archive writers and terminals; Windows drops a final dot or space, so
    // two such names would be one file there.
    if (has_control_character(name) || name.back() == '.' || name.back() == ' ') return false;
    return !is_windows_device_name(name);
}

}  // namespace data_service

namespace data_service {

std::string url_origin(std::string_view url) {
    const UriParts parts = split_uri(url);
    if (!parts.scheme || !parts.authority) return {};
    const std::string scheme = viewer::to_lower_ascii(*parts.scheme);
    std::string_view host_and_port = *parts.authority;
    const auto user_end = host_and_port.rfind('@');
    if (user_end != std::string_view::npos) host_and_port.remove_prefix(user_end + 1);
    // The port follows the last colon, unless that colon lies inside a bracketed IPv6 address.
    std::string_view host = host_and_port;
    std::string_view port;
    const auto colon = host_and_port.rfind(':');
    if (colon != std::string_view::npos && host_and_port.find(']', colon) == std::string_view::npos) {
        host = host_and_port.substr(0, colon);
        port = host_and_port.substr(colon + 1);
    }
    if (host.empty()) return {};
    if (port.empty()) {
        if (scheme == "http") port = "80";
        if (scheme == "https") port = "443";
    }
    return scheme + "://" + viewer::to_lower_ascii(host) + ":" + std::string(port);
}

bool same_origin(std::string_view a, std::string_view b) {
    const std::string origin = url_origin(a);
    return !origin.empty() && origin == url_origin(b);
}

}  // namespace data_service
