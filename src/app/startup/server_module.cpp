#include "app/startup/server_module.h"

#include "app/startup/app_paths.h"
#include "app/selection/event_selection.h"
#include "app/figures/csv_export.h"
#include "app/figures/engineering_figures.h"
#include "app/figures/figures.h"
#include "app/figures/interpolation.h"
#include "app/page/page_layout.h"
#include "app/startup/startup.h"
#include "app/startup/update_check.h"
#include "data_service/database_urls.h"

namespace app {

namespace {

constexpr const char* ASSETS_FOLDER = "assets";
constexpr const char* WEB_FOLDER = "web";

}  // namespace

std::unique_ptr<ServerModule> ServerModule::load() {
    std::unique_ptr<ServerModule> module(new ServerModule());
    StartupState& state = module->state_;

    // Constants first: a database address that is not usable stops the start here, with its message,
    // instead of passing for a database that cannot be reached.
    data_service::base_url();
    const AppPaths paths = app_paths();
    state.app_root = paths.app_root;
    state.application_root = paths.application_root;
    state.cache_root = paths.cache_root;

    state.update_available = online_update_available();
    state.epicentre_star = epicentre_star_data_uri();
    run_startup_discovery(state);

    module->dashboard_ = std::make_unique<web::Dashboard>(
        web::Dashboard::Titles{std::string(PAGE_TITLE), std::string(LOADING_TITLE)},
        state.app_root / ASSETS_FOLDER, state.app_root / WEB_FOLDER);
    web::Dashboard& dashboard = *module->dashboard_;

    register_load_progress_route(dashboard.server());
    register_csv_export_route(dashboard.server());

    dashboard.set_layout(build_page(state));
    register_dialog_bindings(dashboard);
    register_event_selection(dashboard, state);
    register_dashboard_figures(dashboard, state);
    register_engineering_figures(dashboard);
    register_interpolation(dashboard);
    return module;
}

}  // namespace app
