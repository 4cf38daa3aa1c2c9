#include "app/startup/server_module.h"

#include <chrono>
#include <future>

#include "app/across_events/across_events_card.h"
#include "app/bindings/interpolation_binding.h"
#include "app/bindings/processing_binding.h"
#include "app/diagnostics/memory_use_route.h"
#include "app/downloads/envelopes.h"
#include "app/downloads/event_package_route.h"
#include "app/exports/csv_export.h"
#include "app/figures/engineering_figures.h"
#include "app/figures/figures.h"
#include "app/figures/shakemap_images.h"
#include "app/gmm_card/gmm_card.h"
#include "app/gmm_card/gmm_csv.h"
#include "app/lifecycle/client_watchdog.h"
#include "app/lifecycle/lifecycle_routes.h"
#include "app/lifecycle/process_stop.h"
#include "app/page/page_layout.h"
#include "app/page/reference_papers.h"
#include "app/saving/save_routes.h"
#include "app/selection/event_selection.h"
#include "app/sequence/sequence_card.h"
#include "app/site_response/site_response_card.h"
#include "app/startup/startup.h"
#include "app/startup/update_check.h"
#include "common/app_paths.h"
#include "common/free_memory.h"
#include "data_service/database_urls.h"
#include "data_service/http_client.h"

namespace app {

namespace {

constexpr const char* ASSETS_FOLDER = "assets";
constexpr const char* WEB_FOLDER = "web";
// Shorter than the pages' heartbeat period (3 s), or an open page would keep the server from ever
// coming to rest.
constexpr auto MEMORY_RELEASE_QUIET = std::chrono::seconds(1);

}  // namespace

std::unique_ptr<ServerModule> ServerModule::load() {
    // Before any thread allocates: requests that each run on a thread of their own and hold large arrays
    // would otherwise leave their memory spread over many pools after a burst of them.
    viewer::configure_allocator_for_request_threads();
    std::unique_ptr<ServerModule> module(new ServerModule());
    StartupState& state = module->state_;

    // Constants first: a database address that is not usable stops the start here, with its message,
    // instead of passing for a database that cannot be reached.
    data_service::base_url();
    const viewer::AppPaths paths = viewer::app_paths();
    state.app_root = paths.app_root;
    state.application_root = paths.application_root;
    state.cache_root = paths.cache_root;
    state.cache_location = paths.cache_location;
    state.cache_candidates = paths.cache_candidates;

    module->browser_clients_ = BrowserClients::create(LifecycleTimings{}, stop_application_process);

    // The release manifest and the epicentre marker are prepared beside the discovery: the one waits on
    // the network (its own time-out, never failing), the other on the processor. Asking the database one
    // thing at a time, they come first, in this order, as they always did. Every request of the start
    // ends by one limit.
    const data_service::TimeLimit limit = start_limit();
    const auto beside_discovery =
        data_service::requests_overlap() ? std::launch::async : std::launch::deferred;
    std::future<bool> update_check =
        std::async(beside_discovery, [&limit] { return online_update_available(limit); });
    std::future<std::string> epicentre_star = std::async(beside_discovery, epicentre_star_data_uri);
    if (beside_discovery == std::launch::deferred) {
        update_check.wait();
        epicentre_star.wait();
    }
    run_startup_discovery(state, limit);
    state.update_available = update_check.get();
    state.epicentre_star = epicentre_star.get();

    module->dashboard_ = std::make_unique<web::Dashboard>(
        web::Dashboard::Titles{std::string(PAGE_TITLE), std::string(LOADING_TITLE)},
        state.app_root / ASSETS_FOLDER, state.app_root / WEB_FOLDER);
    web::Dashboard& dashboard = *module->dashboard_;

    // Every request runs on a thread of its own, and the allocator keeps what a burst of them freed
    // (loaded events, their parsing, replies) in pools per thread: hundreds of megabytes after many
    // pages picked events at once. Once the server rests, that memory goes back to the system.
    dashboard.server().when_idle(MEMORY_RELEASE_QUIET, viewer::release_free_memory);
    register_save_routes(dashboard.server());
    start_client_watchdog(module->browser_clients_);
    register_lifecycle_routes(dashboard.server(), module->browser_clients_);
    register_load_progress_route(dashboard.server());
    register_reference_paper_route(dashboard.server(), state);
    register_event_package_route(dashboard.server(), state);
    register_envelope_download_route(dashboard.server(), state.envelope_maps, state.cache_root);
    register_csv_export_route(dashboard.server());
    register_gmm_csv_route(dashboard.server());
    register_site_response_csv_route(dashboard.server(), state.cache_root);
    register_memory_use_route(dashboard.server());

    dashboard.set_layout(build_page(state));
    register_dialog_bindings(dashboard);
    register_envelope_binding(dashboard, state.envelope_maps);
    register_event_selection(dashboard, state);
    register_dashboard_figures(dashboard, state);
    register_shakemap_binding(dashboard);
    register_interpolation(dashboard);
    register_engineering_figures(dashboard);
    register_gmm_card(dashboard);
    register_site_response_card(dashboard, state.cache_root);
    register_across_events(dashboard, state.cache_root);
    register_processing_choice(dashboard);
    register_sequence_card(dashboard, state);
    return module;
}

}  // namespace app
