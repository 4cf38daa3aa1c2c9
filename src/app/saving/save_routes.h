#pragma once

#include "web/http_server.h"

namespace app {

// Only while this is "1" (read at every request) do the save routes save; the desktop entry sets it.
inline constexpr const char* DESKTOP_WINDOW_VARIABLE = "ORVALA_DESKTOP_WINDOW";

// desktop_save_data: POST {"filename", "data_url"}; saves the image through the Save As dialog.
web::Response desktop_save_data(const web::Request& request);
// desktop_save_url: POST {"url", "filename"}; saves a file of this server (`server_port`) through the
// Save As dialog, streamed to disk.
web::Response desktop_save_url(const web::Request& request, int server_port);

// Registers POST /desktop-save-data and /desktop-save-url on `server`.
void register_save_routes(web::HttpServer& server);

}  // namespace app
