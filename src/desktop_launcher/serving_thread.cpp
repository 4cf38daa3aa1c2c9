#include "desktop_launcher/serving_thread.h"

#include <exception>

namespace desktop_launcher {

ServingThread::ServingThread(web::HttpServer& server, const std::string& host, int port) : server_(server) {
    server_.bind(host, port);
    thread_ = std::thread([this] {
        try {
            server_.serve();
        } catch (const std::exception&) {
            // The readiness wait on the main thread notices a server that does not answer.
        }
    });
}

ServingThread::~ServingThread() { stop_and_join(); }

void ServingThread::stop() noexcept {
    try {
        server_.stop();
    } catch (...) {
        // Stopping is the last thing before the process ends; there is nobody left to tell.
    }
}

void ServingThread::stop_and_join() noexcept {
    stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace desktop_launcher
