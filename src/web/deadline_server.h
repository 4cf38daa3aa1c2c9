#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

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
    // For the request being served on the calling thread: its connection ends after the reply. The
    // library is asked to say so in the reply's one Connection header (`request` is the one served).
    static void close_after_reply(const httplib::Request& request);
    // For the request being served on the calling thread: its connection ends after the reply, and what
    // the client still sends is read and dropped for a short while first (a body refused before its
    // end), so that a client still sending sees the reply rather than a reset connection.
    static void close_after_reply_unread(const httplib::Request& request);
    // The request line and header fields of the request being served on the calling thread, exactly as
    // they came (up to MAX_HEAD_BYTES); empty when none is being served.
    static std::string_view request_head();
    // Whether the head of the request being served on the calling thread grew past MAX_HEAD_BYTES.
    static bool request_head_too_large();

    static constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;

  private:
    bool process_and_close_socket(socket_t socket) override;

    RequestDeadlines deadlines_;
};

}  // namespace web
