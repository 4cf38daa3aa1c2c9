#include "web/request_guard.h"

#include <array>
#include <string>

#include "common/text.h"

namespace web {
namespace {

constexpr std::array LOCAL_HOST_NAMES{std::string_view("127.0.0.1"), std::string_view("localhost")};
constexpr int DEFAULT_HTTP_PORT = 80;
constexpr std::string_view PAGE_SCHEME = "http://";
constexpr std::string_view LINE_END = "\r\n";
// Optional white space around a field value (RFC 9110 5.6.3).
constexpr std::string_view OPTIONAL_WHITE_SPACE = " \t";
// Methods that only read; an empty Origin on them is taken for none.
constexpr std::array READING_METHODS{std::string_view("GET"), std::string_view("HEAD")};

std::string_view trim_optional_white_space(std::string_view text) {
    const std::size_t first = text.find_first_not_of(OPTIONAL_WHITE_SPACE);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(OPTIONAL_WHITE_SPACE) - first + 1);
}

bool has_control_character(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// "name:port" for one of the local names and the server's port; a browser leaves the port out when it
// is HTTP's default.
bool is_local_authority(std::string_view authority, int port) {
    const std::string lower = viewer::to_lower_ascii(authority);
    const std::string port_suffix = ":" + std::to_string(port);
    for (const std::string_view name : LOCAL_HOST_NAMES) {
        if (lower == std::string(name) + port_suffix) return true;
        if (port == DEFAULT_HTTP_PORT && lower == name) return true;
    }
    return false;
}

bool is_reading_method(std::string_view method) {
    for (const std::string_view reading : READING_METHODS) {
        if (method == reading) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> field_values(std::string_view head, std::string_view name) {
    std::vector<std::string> values;
    const std::string wanted = viewer::to_lower_ascii(name);
    // The first line is the request line.
    std::size_t start = head.find('\n');
    while (start != std::string_view::npos && start + 1 < head.size()) {
        ++start;
        const std::size_t end = head.find('\n', start);
        const std::string_view line =
            head.substr(start, end == std::string_view::npos ? end : end + 1 - start);
        start = end;
        if (!line.ends_with(LINE_END)) continue;
        const std::string_view field = line.substr(0, line.size() - LINE_END.size());
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || viewer::to_lower_ascii(field.substr(0, colon)) != wanted)
            continue;
        values.emplace_back(trim_optional_white_space(field.substr(colon + 1)));
    }
    return values;
}

std::optional<Refusal> refusal_for(const std::vector<std::string>& hosts,
                                   const std::vector<std::string>& origins, std::string_view method,
                                   int port) {
    if (hosts.size() > 1) return Refusal::BadHost;
    if (hosts.empty()) return Refusal::ForeignHost;
    const std::string_view host = trim_optional_white_space(hosts.front());
    if (has_control_character(host)) return Refusal::BadHost;
    if (!is_local_authority(host, port)) return Refusal::ForeignHost;

    // Two Origin fields name no single page; the browser sends one.
    if (origins.size() > 1) return Refusal::ForeignOrigin;
    if (origins.empty()) return std::nullopt;
    const std::string_view origin = trim_optional_white_space(origins.front());
    if (origin.empty())
        return is_reading_method(method) ? std::nullopt : std::optional(Refusal::ForeignOrigin);
    const std::string lower = viewer::to_lower_ascii(origin);
    if (!lower.starts_with(PAGE_SCHEME) ||
        !is_local_authority(std::string_view(lower).substr(PAGE_SCHEME.size()), port)) {
        return Refusal::ForeignOrigin;
    }
    return std::nullopt;
}

bool has_media_type(std::string_view content_type, std::string_view media_type) {
    const std::string_view type = viewer::trim(content_type.substr(0, content_type.find(';')));
    return viewer::to_lower_ascii(type) == viewer::to_lower_ascii(media_type);
}

}  // namespace web
