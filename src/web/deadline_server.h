#pragma once

#include <httplib.h>

#include <cstdint>

#include "web/http_server.h"

namespace web {

// cpp-httplib's server with every read of a request bounded as a whole, not only read by read: the
// request line and headers must arrive within RequestDeadlines::headers of their first byte, and a
// body within the time allowed for its size. A client past its time has its connection closed, so
// that one dripping bytes cannot hold a connection, and with it one of the server's limited places,
// for long. Writes keep the library's per-write time-out only: a reply may take as long as its reader.
class DeadlineServer final : public httplib::Server {
  public:
    explicit DeadlineServer(RequestDeadlines deadlines) : deadlines_(deadlines) {}

    // For the request being served on the calling thread, from a route or the pre-routing handler:
    // its headers are in, and whatever it still sends must come within the time for a body of
    // `body_bytes`.
    static void expect_body(std::uint64_t body_bytes);
    // For the request being served on the calling thread: its connection ends after the reply.
    static void close_after_reply();

  private:
    bool process_and_close_socket(socket_t socket) override;

    RequestDeadlines deadlines_;
};

}  // namespace web
