#pragma once

#include <memory>

#include "app/lifecycle/browser_clients.h"
#include "app/startup/startup_state.h"
#include "web/dashboard.h"
#include "web/http_server.h"

namespace app {

// The server module: the start-up state and the dashboard application built from it, with every
// route and binding registered. The bindings keep references to the state, so the module stays at
// one address for its whole life.
class ServerModule {
  public:
    // Runs the whole load sequence on the calling thread: paths, update check, epicentre marker,
    // start-up discovery (online or offline), the dashboard with its routes, the page and its
    // bindings. Throws viewer::Error for a failure outside the guarded online discovery (a bad
    // database address, an unreadable cache).
    static std::unique_ptr<ServerModule> load();

    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    const StartupState& state() const { return state_; }
    web::Dashboard& dashboard() { return *dashboard_; }
    // The dashboard's HTTP application, which both entries serve.
    web::HttpServer& server() { return dashboard_->server(); }
    // The pages showing the server; the desktop entry tells it about its window's page.
    BrowserClients& browser_clients() { return *browser_clients_; }

  private:
    ServerModule() = default;

    StartupState state_;
    // The pages showing the server; the watchdog ends the process once none is left.
    std::shared_ptr<BrowserClients> browser_clients_;
    std::unique_ptr<web::Dashboard> dashboard_;
};

}  // namespace app
