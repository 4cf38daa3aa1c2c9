#include "app/saving/save_routes.h"

#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/saving/local_source.h"
#include "app/saving/save_dialog.h"
#include "app/saving/save_names.h"
#include "app/saving/save_operations.h"
#include "common/text.h"
#include "web/json_depth.h"
#include "web/json_text.h"

namespace app {

namespace {

using Json = nlohmann::json;

constexpr const char* SAVE_DATA_ROUTE = "/desktop-save-data";
constexpr const char* SAVE_URL_ROUTE = "/desktop-save-url";
constexpr const char* NOT_ACTIVE_MESSAGE = "Desktop saving is not active.";
constexpr const char* INVALID_SOURCE_MESSAGE = "Invalid download source.";
constexpr std::string_view JSON_TYPE = "application/json";
constexpr int OK = 200;
constexpr int BAD_REQUEST = 400;
constexpr int NOT_FOUND = 404;
constexpr int SERVER_ERROR = 500;
// The largest bodies the page sends: an exported chart or shaking map as a PNG data URL (a 3000 × 3000
// image that compresses not at all, in Base64, with room to spare), and a local address with a name. A
// larger body is refused as it arrives, never held.
constexpr std::size_t MAX_SAVE_DATA_BODY_BYTES = 64 * 1024 * 1024;
constexpr std::size_t MAX_SAVE_URL_BODY_BYTES = 64 * 1024;

bool desktop_saving_active() {
    const char* value = std::getenv(DESKTOP_WINDOW_VARIABLE);
    return value != nullptr && std::string_view(value) == "1";
}

web::Response reply(int status, const Json& body) {
    return web::Response::json(status, web::json_text(body));
}

web::Response failure(int status, std::string_view message) {
    return reply(status, Json{{"ok", false}, {"error", message}});
}

web::Response saved_or_cancelled(const std::optional<std::filesystem::path>& path) {
    if (!path) return reply(OK, Json{{"ok", true}, {"cancelled", true}});
    const std::u8string text = path->u8string();
    return reply(OK, Json{{"ok", true}, {"path", std::string(text.begin(), text.end())}});
}

// The body as a JSON object; a body that is missing, not declared as JSON, not valid JSON or nested
// deeper than any page sends (its value would exhaust the stack when copied) counts as an empty object.
Json body_object(const web::Request& request) {
    if (viewer::to_lower_ascii(request.header("content-type")).find(JSON_TYPE) == std::string::npos)
        return Json::object();
    if (web::nests_deeper_than(request.body, web::MAX_JSON_DEPTH)) return Json::object();
    Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    return body.is_object() ? body : Json::object();
}

// A field as text: `fallback` when missing or empty (also null, false and 0); values that are not text
// in their JSON text form.
std::string text_field(const Json& body, const char* name, std::string_view fallback) {
    const auto found = body.find(name);
    if (found == body.end()) return std::string(fallback);
    const Json& value = *found;
    if (value.is_null() || value == false || value == 0 || value == "") return std::string(fallback);
    if (value.is_string()) return value.get<std::string>();
    if ((value.is_array() || value.is_object()) && value.empty()) return std::string(fallback);
    return value.dump();
}

const DestinationChooser ROUTE_DIALOG = [](const std::string& name) {
    return desktop_save_destination(name);
};

}  // namespace

web::Response desktop_save_data(const web::Request& request) {
    if (!desktop_saving_active()) return failure(NOT_FOUND, NOT_ACTIVE_MESSAGE);
    const Json body = body_object(request);
    const std::string name = text_field(body, "filename", DEFAULT_IMAGE_NAME);
    const std::string data_url = text_field(body, "data_url", "");
    try {
        return saved_or_cancelled(save_data_url(data_url, name, ROUTE_DIALOG));
    } catch (const std::exception& error) {
        return failure(SERVER_ERROR, error.what());
    }
}

web::Response desktop_save_url(const web::Request& request, int server_port) {
    if (!desktop_saving_active()) return failure(NOT_FOUND, NOT_ACTIVE_MESSAGE);
    const Json body = body_object(request);
    const std::string url = text_field(body, "url", "");
    const std::string name = text_field(body, "filename", DEFAULT_DOWNLOAD_NAME);
    if (!is_local_source(url, server_port)) return failure(BAD_REQUEST, INVALID_SOURCE_MESSAGE);
    try {
        return saved_or_cancelled(save_local_url(url, name, ROUTE_DIALOG));
    } catch (const std::exception& error) {
        return failure(SERVER_ERROR, error.what());
    }
}

void register_save_routes(web::HttpServer& server) {
    server.post(
        SAVE_DATA_ROUTE, [](const web::Request& request) { return desktop_save_data(request); },
        web::BodyRule{MAX_SAVE_DATA_BODY_BYTES, {}});
    server.post(
        SAVE_URL_ROUTE,
        [&server](const web::Request& request) { return desktop_save_url(request, server.port()); },
        web::BodyRule{MAX_SAVE_URL_BODY_BYTES, {}});
}

}  // namespace app
