#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "support/loopback_socket.h"

namespace test_support {

// One HTTP reply as it came over the wire; header names in lower case.
struct RawReply {
    int status = 0;
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::string header(const std::string& lower_name) const;  // "" when absent
};

// One TCP connection to a loopback port that sends requests exactly as written and reads the replies
// one after the other, so a test controls every header and can keep the connection alive.
class RawConnection {
  public:
    explicit RawConnection(int port);
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection();

    bool connected() const { return socket_.valid(); }
    bool send(const std::string& bytes);
    // The next reply (Content-Length or chunked body); none when the connection ends first or nothing
    // comes within `timeout`.
    std::optional<RawReply> read_reply(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Whether the server closes the connection within `timeout` (anything it sends is discarded).
    bool closed_by_server_within(std::chrono::milliseconds timeout);

  private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    LoopbackSocket socket_;
    std::string buffer_;
};

// "GET path HTTP/1.1" for 127.0.0.1:port with `extra` header lines (each ending in \r\n).
std::string raw_get_request(int port, const std::string& path, const std::string& extra = "");
// A POST of `body` with its Content-Length, for 127.0.0.1:port.
std::string raw_post_request(int port, const std::string& path, const std::string& content_type,
                             const std::string& body, const std::string& extra = "");

}  // namespace test_support
