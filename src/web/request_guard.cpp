#include "web/request_guard.h"

#include <array>
#include <string>

#include "common/text.h"

namespace web {
namespace {

constexpr std::array LOCAL_HOST_NAMES{std::string_view("127.0.0.1"), std::string_view("localhost")};
constexpr int DEFAULT_HTTP_PORT = 80;
constexpr std::string_view PAGE_SCHEME = "http://";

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

}  // namespace

std::optional<Refusal> refusal_for(std::string_view host, std::optional<std::string_view> origin, int port) {
    if (!is_local_authority(viewer::trim(host), port)) return Refusal::ForeignHost;
    if (origin) {
        const std::string lower = viewer::to_lower_ascii(viewer::trim(*origin));
        if (!lower.starts_with(PAGE_SCHEME) ||
            !is_local_authority(std::string_view(lower).substr(PAGE_SCHEME.size()), port)) {
            return Refusal::ForeignOrigin;
        }
    }
    return std::nullopt;
}

bool has_media_type(std::string_view content_type, std::string_view media_type) {
    const std::string_view type = viewer::trim(content_type.substr(0, content_type.find(';')));
    return viewer::to_lower_ascii(type) == viewer::to_lower_ascii(media_type);
}

}  // namespace web
