#include "support/scripted_http_server.h"

#include <chrono>
#include <stdexcept>

namespace test_support {

ScriptedHttpServer::ScriptedHttpServer(Handler handler) {
    server_.Get(".*", [this, handler](const httplib::Request& request, httplib::Response& response) {
        ++requests_;
        handler(request, response);
    });
    // Set before binding: the server applies it to the listening socket, whose connections inherit it.
    // Without it a reply written in two pieces waits for the client's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the scripted server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

ScriptedHttpServer::~ScriptedHttpServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string ScriptedHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

}  // namespace test_support
