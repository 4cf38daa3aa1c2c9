/*
 * Keeps the latest progress record per event name in a process-wide map and serves it as JSON.
 * Writers store a record, then hand the same value to one optional observer. The map and the
 * observer have separate mutexes, and set_load_progress releases the first before taking the
 * second, so a slow observer does not hold up the route's readers.
 */
#include "app/selection/load_progress.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/selection/event_selection.h"
#include "web/json_text.h"

namespace app {
namespace {

constexpr double MIN_PERCENT = 0.0;
constexpr double MAX_PERCENT = 100.0;

std::mutex LOAD_PROGRESS_LOCK;
// Records are never removed: the last one of a finished selection answers until the next selection.
std::map<std::string, LoadProgress, std::less<>> LOAD_PROGRESS;

std::mutex OBSERVER_LOCK;
LoadProgressObserver OBSERVER;

int whole_percent(double percent) {
    // NaN has to leave first: clamp would pass it through, and converting it to int is undefined.
    // 99.9 gives 99, 130 gives 100.
    if (std::isnan(percent)) return static_cast<int>(MIN_PERCENT);
    return static_cast<int>(std::clamp(std::trunc(percent), MIN_PERCENT, MAX_PERCENT));
}

}  // namespace

void set_load_progress(const std::string& event_name, double percent, const std::string& stage, bool active) {
    const LoadProgress record{whole_percent(percent), stage, active};
    {
        std::lock_guard lock(LOAD_PROGRESS_LOCK);
        LOAD_PROGRESS[event_name] = record;
    }
    // The observer runs under this lock, so it may call load_progress but must not call
    // set_load_progress or observe_load_progress, which would deadlock.
    std::lock_guard lock(OBSERVER_LOCK);
    if (OBSERVER) OBSERVER(event_name, record);
}

void observe_load_progress(LoadProgressObserver observer) {
    std::lock_guard lock(OBSERVER_LOCK);
    OBSERVER = std::move(observer);
}

LoadProgress load_progress(const std::string& event_name) {
    std::lock_guard lock(LOAD_PROGRESS_LOCK);
    const auto found = LOAD_PROGRESS.find(event_name);
    return found == LOAD_PROGRESS.end() ? LoadProgress{} : found->second;
}

void register_load_progress_route(web::HttpServer& server) {
    server.get("/load-progress/(.+)", [](const web::Request& request) {
        const LoadProgress record = load_progress(request.captures.at(0));
        const nlohmann::json body = {
            {"percent", record.percent}, {"stage", record.stage}, {"active", record.active}};
        return web::Response::json(200, web::json_text(body));
    });
}

}  // namespace app
