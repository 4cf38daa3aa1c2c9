#pragma once

#include "app/startup/startup_state.h"
#include "web/dashboard.h"
#include "web/http_server.h"

namespace app {

// GET /load-progress/<event_name>.
void register_load_progress_route(web::HttpServer& server);
// select_event: the event list's binding.
void register_event_selection(web::Dashboard& dashboard, const StartupState& state);

}  // namespace app
