#pragma once

#include <string>
#include <thread>

#include "web/http_server.h"

namespace desktop_launcher {

// Serves an HTTP server on a background thread. The port is bound on the calling thread, so a port
// taken by another process fails here, before anything is shown.
class ServingThread {
  public:
    ServingThread(web::HttpServer& server, const std::string& host, int port);
    ServingThread(const ServingThread&) = delete;
    ServingThread& operator=(const ServingThread&) = delete;
    // Stops the serving loop and waits for the thread.
    ~ServingThread();

    // Stops the serving loop and closes the server socket, without waiting for requests in
    // progress (the hard exit that follows ends them).
    void stop() noexcept;
    // stop(), then waits for the serving loop to return.
    void stop_and_join() noexcept;

  private:
    web::HttpServer& server_;
    std::thread thread_;
};

}  // namespace desktop_launcher
