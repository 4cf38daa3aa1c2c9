/*
 * Runs an endless loop that sleeps for one period and then asks the client tracker for a pass.
 */
#include "app/lifecycle/client_watchdog.h"

#include <chrono>
#include <thread>

#include "app/lifecycle/thread_name.h"

namespace app {
namespace {

constexpr const char* WATCHDOG_THREAD = "browser-client-watchdog";

}  // namespace

void start_client_watchdog(std::shared_ptr<BrowserClients> clients) {
    // The thread owns a share of the tracker, so the caller may drop its own pointer.
    std::thread([clients = std::move(clients)] {
        set_current_thread_name(WATCHDOG_THREAD);
        const std::chrono::duration<double> period(clients->timings().watchdog_period);
        for (;;) {
            std::this_thread::sleep_for(period);
            clients->watchdog_pass();
        }
    }).detach();
}

}  // namespace app
