#include "app/lifecycle/lifecycle_routes.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/text.h"

namespace app {
namespace {

constexpr const char* ID_PARAMETER = "id";
constexpr const char* STREAM_CONTENT_TYPE = "text/event-stream";
constexpr const char* STREAM_FRAME = "data: alive\n\n";
constexpr auto STREAM_FRAME_PERIOD = std::chrono::seconds(1);
constexpr int NO_CONTENT = 204;
constexpr int BAD_REQUEST = 400;

// The page's identifier without surrounding blanks; "" when the parameter is missing.
std::string client_id(const web::Request& request) {
    const auto found = request.query.find(ID_PARAMETER);
    return found == request.query.end() ? std::string() : std::string(viewer::trim(found->second));
}

web::Response event_stream(std::shared_ptr<BrowserClients> clients, std::string id) {
    web::Response response;
    response.content_type = STREAM_CONTENT_TYPE;
    response.headers = {{"Cache-Control", "no-cache, no-transform"}, {"X-Accel-Buffering", "no"}};
    // Runs once, when the server starts the body, and lasts as long as the connection: a write fails
    // at the first frame after the page has gone, or once the server stops.
    response.stream = [clients = std::move(clients), id = std::move(id)](const web::ChunkWriter& write) {
        clients->stream_begun(id);
        while (write(STREAM_FRAME)) std::this_thread::sleep_for(STREAM_FRAME_PERIOD);
        clients->stream_ended(id);
        return false;
    };
    return response;
}

}  // namespace

void register_lifecycle_routes(web::HttpServer& server, std::shared_ptr<BrowserClients> clients) {
    server.post("/lifecycle/open", [clients](const web::Request& request) {
        clients->open(client_id(request));
        return web::Response::empty(NO_CONTENT);
    });
    server.post("/lifecycle/heartbeat", [clients](const web::Request& request) {
        clients->heartbeat(client_id(request));
        return web::Response::empty(NO_CONTENT);
    });
    server.get("/lifecycle/stream", [clients](const web::Request& request) {
        std::string id = client_id(request);
        if (id.empty()) return web::Response::text(BAD_REQUEST, "A lifecycle stream needs the page's id.");
        return event_stream(clients, std::move(id));
    });
    server.post("/lifecycle/close", [clients](const web::Request& request) {
        clients->close(client_id(request));
        return web::Response::empty(NO_CONTENT);
    });
}

}  // namespace app
