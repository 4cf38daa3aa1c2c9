#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace test_support {

// An independent HTTP server that writes real directory listings: python3 -m http.server on
// 127.0.0.1, serving `root`. Stopped at the end (or by stop(), to test an unreachable database).
class StaticHttpServer {
  public:
    explicit StaticHttpServer(std::filesystem::path root);
    // "http://127.0.0.1:<port>/"
    std::string base_url() const;
    int port() const { return port_; }
    void stop();

  private:
    std::filesystem::path root_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace test_support
