// The desktop entry: loads the server module, serves it on a free loopback port and shows the page
// in the viewer's own window. Closing the window ends the process at once.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/startup/local_server.h"
#include "app/startup/server_module.h"
#include "app/startup/start_failure.h"
#include "common/environment.h"
#include "desktop_launcher/desktop_api.h"
#include "desktop_launcher/serving_thread.h"
#include "desktop_launcher/storage_folder.h"
#include "desktop_launcher/window.h"

namespace {

bool environment_is_one(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string_view(value) == "1";
}

// Every end after the start is a hard exit: nothing is cleaned up, other threads are not waited for.
[[noreturn]] void end_process(desktop_launcher::ServingThread& serving) {
    serving.stop();
    std::_Exit(EXIT_SUCCESS);
}

}  // namespace

int main() {
    // Set before the server module loads, so its routes and any child process see them.
    viewer::set_environment_variable("ORVALA_DISABLE_BROWSER", "1");
    viewer::set_environment_variable("ORVALA_DESKTOP_WINDOW", "1");

    // Each start step that fails ends the process with its message at once (app::run_start_step):
    // unwinding past the serving thread would wait for every connection the server holds open.
    const auto module = app::run_start_step([] { return app::ServerModule::load(); });
    const int port = app::run_start_step([] { return app::available_port(); });
    const std::string address = app::page_address(port);
    const auto serving = app::run_start_step([&] {
        return std::make_unique<desktop_launcher::ServingThread>(module->server(), app::LOOPBACK_HOST, port);
    });
    app::run_start_step([&] { app::wait_until_ready(address); });

    if (environment_is_one("ORVALA_DESKTOP_SMOKE_TEST")) {
        // The start check ends here with success, without a window. Background threads of the server
        // module keep running, so the process ends without static destructors.
        serving->stop_and_join();
        std::cout.flush();
        std::_Exit(EXIT_SUCCESS);
    }

    desktop_launcher::DesktopApi api(port);
    const auto window = app::run_start_step([&] {
        const auto storage = desktop_launcher::storage_folder(desktop_launcher::data_root());
        std::filesystem::create_directories(storage);
        auto settings = desktop_launcher::viewer_window_settings(address, storage);
        // The viewer does not end by itself while its own window's page is on its way.
        settings.page_state_changed = [&clients =
                                           module->browser_clients()](desktop_launcher::PageState state) {
            if (state == desktop_launcher::PageState::OnItsWay) {
                clients.window_page_loading();
            } else {
                clients.window_page_shown();
            }
        };
        return std::make_unique<desktop_launcher::DesktopWindow>(settings, api);
    });
    api.set_window(window.get());
    try {
        window->run();
    } catch (...) {
        // A failing event loop ends the process like a closed window.
    }
    end_process(*serving);
}
