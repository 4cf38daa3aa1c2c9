#pragma once

#include <memory>

#include "app/lifecycle/browser_clients.h"
#include "web/http_server.h"

namespace app {

// The page lifecycle routes, each taking the page's identifier from the query parameter `id`:
// POST /lifecycle/open, /lifecycle/heartbeat and /lifecycle/close (204, empty), and GET
// /lifecycle/stream, a server-sent event stream with one "alive" frame a second for as long as the
// page keeps it open (400 without an identifier).
void register_lifecycle_routes(web::HttpServer& server, std::shared_ptr<BrowserClients> clients);

}  // namespace app
