#include "app/downloads/event_package_route.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <system_error>

#include "app/startup/startup_state.h"
#include "common/event_id.h"
#include "common/folders.h"
#include "data_service/disk_cache.h"
#include "event_package/package_entries.h"
#include "event_package/package_source.h"
#include "web/http_server.h"

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PACKAGE_EXTENSION = ".zip";

web::Response not_found() { return web::Response::text(404, "Not found"); }

// One lock per package file: writing it takes the lock alone, sending it shares it until the last
// byte is out. So a package is never replaced while it is sent (Windows refuses to replace an open
// file, and elsewhere the reply would be cut short); a second request waits for the first to finish.
std::shared_ptr<std::shared_mutex> package_lock(const std::string& package_name) {
    static std::mutex registry_lock;
    static std::map<std::string, std::weak_ptr<std::shared_mutex>> registry;
    const std::lock_guard guard(registry_lock);
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = registry[package_name];
    std::shared_ptr<std::shared_mutex> lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<std::shared_mutex>();
        slot = lock;
    }
    return lock;
}

// Keeps the package's lock shared, and the lock itself alive, while the reply holds it.
struct PackageReadHold {
    explicit PackageReadHold(std::shared_ptr<std::shared_mutex> lock)
        : lock_(std::move(lock)), read_(*lock_) {}
    std::shared_ptr<std::shared_mutex> lock_;
    std::shared_lock<std::shared_mutex> read_;
};

}  // namespace

web::Response download_event_folder(const std::string& event_name, const fs::path& cache_root) {
    if (!viewer::is_event_identifier(event_name)) return not_found();
    // The download and the writing of one event's package take the package's lock alone: a second
    // request for the same event waits, then finds the files in place.
    const std::string package_name = event_name + std::string(PACKAGE_EXTENSION);
    const std::shared_ptr<std::shared_mutex> lock = package_lock(package_name);
    std::unique_lock write(*lock);
    const data_service::EventPaths paths = event_package::package_source(event_name, cache_root);
    std::error_code error;
    if (!fs::is_directory(paths.folder, error)) return not_found();

    const fs::path downloads = cache_root / data_service::DOWNLOADS_FOLDER;
    viewer::create_folders(downloads);
    const fs::path package = downloads / package_name;
    event_package::write_zip_of_files(
        event_package::package_entries(event_name, paths.folder, paths.workbook), package);
    write.unlock();
    // Another request may write the package again in between: it is then that request's complete
    // package, as valid as this one's.
    auto hold = std::make_shared<const PackageReadHold>(lock);
    web::Response reply = web::Response::file(package, package_name, true);
    reply.file_hold = std::move(hold);
    return reply;
}

void register_event_package_route(web::HttpServer& server, const StartupState& state) {
    server.get("/download-event/([^/]+)", [&state](const web::Request& request) {
        return download_event_folder(request.captures.at(0), state.cache_root);
    });
}

}  // namespace app
