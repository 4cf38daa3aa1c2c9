#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace test_support {

// A link of a fixed total rate for a test server's answers: every piece sent through it waits for its
// turn, so that answers sent at once share the rate (a token bucket without a burst). Several
// connections then each get a part of it, as on a slow line.
class SharedLink {
  public:
    explicit SharedLink(double bytes_per_second) : bytes_per_second_(bytes_per_second) {}

    // Waits until `bytes` more may pass.
    void pass(std::size_t bytes);

    // Makes `response` send `body` through the link in small pieces.
    void send(httplib::Response& response, std::string body, const std::string& content_type);

  private:
    double bytes_per_second_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point free_at_{};
};

}  // namespace test_support
