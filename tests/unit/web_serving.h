#pragma once

#include <httplib.h>

#include <chrono>
#include <future>
#include <thread>

#include "web/http_server.h"

namespace web_test {

using namespace std::chrono_literals;

// Generous: the machine running the tests may be busy.
inline constexpr auto CLIENT_TIMEOUT = 30s;

// Serves `server` on a free loopback port on a thread of its own until the end of the scope.
class Serving {
  public:
    explicit Serving(web::HttpServer& server) : server_(server) {
        server_.bind("127.0.0.1", 0);
        finished_ = std::async(std::launch::async, [this] { server_.serve(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Serving() {
        server_.stop();
        finished_.wait();
    }
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", server_.port());
        client.set_read_timeout(CLIENT_TIMEOUT);
        client.set_url_encode(false);
        return client;
    }
    int port() const { return server_.port(); }

  private:
    web::HttpServer& server_;
    std::future<void> finished_;
};

}  // namespace web_test
