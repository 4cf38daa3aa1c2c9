#pragma once

#include "web/http_server.h"

namespace app {

// GET /memory-use: what the viewer's memory caches hold, as a JSON object: the events in memory and the
// bytes of their arrays, the bytes of the station analyses kept, the converted shaking images and the
// bytes of their texts. Whatever else the process holds is the allocator's and the program's own.
void register_memory_use_route(web::HttpServer& server);

}  // namespace app
