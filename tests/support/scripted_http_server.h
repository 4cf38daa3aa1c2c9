#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace test_support {

// An in-process HTTP server on 127.0.0.1 whose answers a test scripts: error statuses, slow answers,
// connections closed halfway. Every request is counted.
class ScriptedHttpServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // `handler` answers every GET.
    explicit ScriptedHttpServer(Handler handler);
    ~ScriptedHttpServer();
    std::string base_url() const;  // "http://127.0.0.1:<port>/"
    int requests() const { return requests_.load(); }
    httplib::Server& raw() { return server_; }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace test_support
