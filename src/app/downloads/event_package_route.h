#pragma once

#include <filesystem>
#include <string>

namespace web {
class HttpServer;
struct Response;
}  // namespace web

namespace app {

struct StartupState;

// download_event_folder: brings the event's cache folder up to date with the complete download (or
// keeps what the cache holds when the database cannot be asked, see event_package::package_source), writes
// cache_root/downloads/<event>.zip anew and answers it as the attachment "<event>.zip"; 404 for a
// malformed identifier or an event that is neither downloadable nor cached. Throws the download's error,
// which the server answers as a server error with its message, instead of packaging an incomplete copy.
web::Response download_event_folder(const std::string& event_name, const std::filesystem::path& cache_root);

// GET /download-event/<event_name>
void register_event_package_route(web::HttpServer& server, const StartupState& state);

}  // namespace app
