#include "app/diagnostics/memory_use_route.h"

#include <nlohmann/json.hpp>

#include "analysis/station_analysis.h"
#include "app/selection/event_cache.h"
#include "web/json_text.h"

namespace app {

void register_memory_use_route(web::HttpServer& server) {
    server.get("/memory-use", [](const web::Request&) {
        const MemoryCacheUse caches = memory_cache_use();
        const nlohmann::json use = {{"events", caches.events},
                                    {"event_bytes", caches.event_bytes},
                                    {"station_analysis_bytes", analysis::station_analyses_bytes()},
                                    {"shake_images", caches.shake_images},
                                    {"shake_image_bytes", caches.shake_image_bytes}};
        return web::Response::json(200, web::json_text(use));
    });
}

}  // namespace app
