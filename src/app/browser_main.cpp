// The browser entry: the server module on its own. It serves the page on ORVALA_PORT or a free port
// and opens the default browser on it; the process lives until the lifecycle watchdog ends it.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>
#include <thread>

#include "app/startup/default_browser.h"
#include "app/startup/local_server.h"
#include "app/startup/server_module.h"
#include "app/startup/start_failure.h"

namespace {

bool browser_disabled() {
    const char* value = std::getenv("ORVALA_DISABLE_BROWSER");
    return value != nullptr && std::string_view(value) == "1";
}

void open_browser_later(const std::string& address) {
    std::thread([address] {
        std::this_thread::sleep_for(std::chrono::duration<double>(app::BROWSER_OPEN_DELAY_SECONDS));
        try {
            app::open_in_default_browser(address);
        } catch (const std::exception& error) {
            // The page address is on standard output, so the user can still open it by hand.
            std::cerr << error.what() << std::endl;
        }
    }).detach();
}

}  // namespace

int main() {
    // A failed step ends the process with its message at once (app::run_start_step), never through
    // the destructors of a server whose threads may still be running.
    const auto module = app::run_start_step([] { return app::ServerModule::load(); });
    const int port = app::run_start_step([] { return app::browser_entry_port(); });
    const std::string address = app::page_address(port);
    auto& server = module->server();
    app::run_start_step([&] { server.bind(app::LOOPBACK_HOST, port); });
    if (!browser_disabled()) open_browser_later(address);
    std::cout << "Serving the viewer at " << address << std::endl;
    app::run_start_step([&] { server.serve(); });
    return EXIT_SUCCESS;
}
