#include "support/static_http_server.h"

#include <stdexcept>

namespace test_support {

StaticHttpServer::StaticHttpServer(std::filesystem::path root) : root_(std::move(root)) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_local_port();
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                     root_.string(), std::to_string(port_)});
        if (wait_for_port(port_, std::chrono::seconds(15))) return;
        process_.reset();
    }
    throw std::runtime_error("python3 -m http.server did not start");
}

std::string StaticHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void StaticHttpServer::stop() { process_.reset(); }

}  // namespace test_support
