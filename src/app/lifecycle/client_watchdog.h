#pragma once

#include <memory>

#include "app/lifecycle/browser_clients.h"

namespace app {

// Starts the thread "browser-client-watchdog", which runs a watchdog pass of `clients` after every
// watchdog period for the life of the process. The thread is detached and never keeps the process
// alive. Throws std::system_error when no thread can be started.
void start_client_watchdog(std::shared_ptr<BrowserClients> clients);

}  // namespace app
