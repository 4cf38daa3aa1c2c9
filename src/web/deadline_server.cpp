#include "web/deadline_server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "web/connection_socket.h"

namespace web {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a kept-alive connection waiting for its next request looks whether serving ended.
constexpr milliseconds STOP_CHECK_STEP{100};
// The library reads headers a byte at a time; the stream reads ahead this much.
constexpr std::size_t READ_AHEAD_BYTES = 4096;
// After a reply to a request whose body was refused before its end, how long, and how much, of what the
// client still sends is read and dropped before the connection closes.
constexpr milliseconds UNREAD_BODY_LINGER{2000};
constexpr std::size_t UNREAD_BODY_LINGER_BYTES = 16 * 1024 * 1024;
// The blank line that ends a request's head, after the line end before it (the library takes only
// lines ending in CR LF).
constexpr std::string_view HEAD_END = "\n\r\n";

milliseconds to_milliseconds(time_t seconds, time_t microseconds) {
    return milliseconds(seconds * 1000 + microseconds / 1000);
}

// One request on an accepted connection: reads wait at most the read time-out each, and all of them
// together end at the request's deadline, after which every read fails.
class RequestStream final : public httplib::Stream {
  public:
    RequestStream(NativeSocket socket, milliseconds read_timeout, milliseconds write_timeout,
                  Clock::time_point deadline)
        : socket_(socket), read_timeout_(read_timeout), write_timeout_(write_timeout), deadline_(deadline) {}

    void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }
    void close_after_reply() { close_after_reply_ = true; }
    void close_after_reply_unread() { close_after_reply_ = unread_body_ = true; }
    bool must_close() const { return expired_ || close_after_reply_; }
    bool left_body_unread() const { return unread_body_; }
    std::string_view head() const { return head_; }
    bool head_too_large() const { return head_too_large_; }

    bool is_readable() const override { return wait_readable(socket_, std::min(read_timeout_, time_left())); }
    bool is_writable() const override { return wait_writable(socket_, write_timeout_); }

    ssize_t read(char* data, std::size_t size) override {
        if (ahead_begin_ == ahead_.size()) {
            if (time_left() <= milliseconds::zero()) {
                expired_ = true;
                return -1;
            }
            if (!is_readable()) {
                if (time_left() <= milliseconds::zero()) expired_ = true;
                return -1;
            }
            ahead_.resize(READ_AHEAD_BYTES);
            const auto received = receive_some(socket_, ahead_.data(), ahead_.size());
            if (received <= 0) {
                ahead_.clear();
                ahead_begin_ = 0;
                return received;
            }
            ahead_.resize(static_cast<std::size_t>(received));
            ahead_begin_ = 0;
        }
        const std::size_t count = std::min(size, ahead_.size() - ahead_begin_);
        std::copy_n(ahead_.data() + ahead_begin_, count, data);
        ahead_begin_ += count;
        record_head(std::string_view(data, count));
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* data, std::size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            if (!is_writable()) return -1;
            const auto sent = send_some(socket_, data + written, size - written);
            if (sent < 0) return -1;
            written += static_cast<std::size_t>(sent);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socket_address(socket_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socket_address(socket_, false, ip, port);
    }
    socket_t socket() const override { return socket_; }

  private:
    // Keeps the request line and header fields as they come, for the checks that must see every field
    // as sent (a repeated one, a control character) rather than as the library keeps them.
    void record_head(std::string_view bytes) {
        if (head_done_) return;
        const std::size_t searched_from =
            head_.size() >= HEAD_END.size() ? head_.size() - HEAD_END.size() + 1 : 0;
        const std::size_t room = DeadlineServer::MAX_HEAD_BYTES - head_.size();
        if (bytes.size() > room) head_too_large_ = true;
        head_.append(bytes.substr(0, std::min(bytes.size(), room)));
        const std::size_t end = head_.find(HEAD_END, searched_from);
        if (end != std::string::npos) {
            head_.resize(end + HEAD_END.size());
            head_done_ = true;
        } else if (head_too_large_) {
            head_done_ = true;
        }
    }

    milliseconds time_left() const {
        return std::max(milliseconds::zero(), std::chrono::ceil<milliseconds>(deadline_ - Clock::now()));
    }

    NativeSocket socket_;
    milliseconds read_timeout_;
    milliseconds write_timeout_;
    Clock::time_point deadline_;
    bool expired_ = false;
    bool close_after_reply_ = false;
    bool unread_body_ = false;
    std::string head_;
    bool head_done_ = false;
    bool head_too_large_ = false;
    std::string ahead_;
    std::size_t ahead_begin_ = 0;
};

// The request served on this thread: the library serves a connection on one thread, and calls the
// routes and the pre-routing handler on it.
struct CurrentRequest {
    RequestStream* stream = nullptr;
    const RequestDeadlines* deadlines = nullptr;
};
thread_local CurrentRequest current_request;

class CurrentRequestScope {
  public:
    CurrentRequestScope(RequestStream& stream, const RequestDeadlines& deadlines) {
        current_request = {&stream, &deadlines};
    }
    ~CurrentRequestScope() { current_request = {}; }
    CurrentRequestScope(const CurrentRequestScope&) = delete;
    CurrentRequestScope& operator=(const CurrentRequestScope&) = delete;
};

}  // namespace

void DeadlineServer::expect_body(std::uint64_t body_bytes) {
    if (!current_request.stream) return;
    const RequestDeadlines& deadlines = *current_request.deadlines;
    const auto rate = std::max<std::uint64_t>(deadlines.body_bytes_per_second, 1);
    const auto transfer = std::chrono::duration_cast<milliseconds>(
        std::chrono::duration<double>(static_cast<double>(body_bytes) / static_cast<double>(rate)));
    current_request.stream->set_deadline(Clock::now() + deadlines.body_floor + transfer);
}

namespace {

// The library writes one "Connection: close" into a reply when the request asked for it and keeps the
// connection alive otherwise: the request is made to ask for it, so the reply carries exactly one.
void ask_library_to_close(const httplib::Request& request) {
    auto& headers = const_cast<httplib::Headers&>(request.headers);
    headers.erase("Connection");
    headers.emplace("Connection", "close");
}

// Reads and drops what the client still sends, after the reply went out and the sending side was shut,
// until it closes its side, or the time or the amount allowed has passed.
void drop_what_still_comes(NativeSocket socket) {
    shutdown_sending(socket);
    const auto deadline = Clock::now() + UNREAD_BODY_LINGER;
    std::array<char, READ_AHEAD_BYTES> buffer{};
    for (std::size_t dropped = 0; dropped < UNREAD_BODY_LINGER_BYTES;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero() || !wait_readable(socket, left)) return;
        const auto received = receive_some(socket, buffer.data(), buffer.size());
        if (received <= 0) return;
        dropped += static_cast<std::size_t>(received);
    }
}

}  // namespace

void DeadlineServer::close_after_reply(const httplib::Request& request) {
    ask_library_to_close(request);
    if (current_request.stream) current_request.stream->close_after_reply();
}

void DeadlineServer::close_after_reply_unread(const httplib::Request& request) {
    ask_library_to_close(request);
    if (current_request.stream) current_request.stream->close_after_reply_unread();
}

std::string_view DeadlineServer::request_head() {
    return current_request.stream ? current_request.stream->head() : std::string_view();
}

bool DeadlineServer::request_head_too_large() {
    return current_request.stream && current_request.stream->head_too_large();
}

// The library's own loop over the requests of a kept-alive connection, with a stream whose reads
// end at the request's deadline.
bool DeadlineServer::process_and_close_socket(socket_t socket) {
    const milliseconds read_timeout = to_milliseconds(read_timeout_sec_, read_timeout_usec_);
    const milliseconds write_timeout = to_milliseconds(write_timeout_sec_, write_timeout_usec_);
    const milliseconds keep_alive = to_milliseconds(keep_alive_timeout_sec_, 0);
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        // The next request's time runs from its first byte, not from the idle wait before it.
        bool arrived = false;
        for (milliseconds waited{0}; !arrived && waited < keep_alive && svr_sock_ != INVALID_SOCKET;
             waited += STOP_CHECK_STEP)
            arrived = wait_readable(socket, std::min(STOP_CHECK_STEP, keep_alive - waited));
        if (!arrived) break;
        RequestStream stream(socket, read_timeout, write_timeout, Clock::now() + deadlines_.headers);
        const CurrentRequestScope scope(stream, deadlines_);
        bool connection_closed = false;
        served = process_request(stream, left == 1, connection_closed, nullptr);
        if (served && stream.left_body_unread()) drop_what_still_comes(socket);
        if (!served || connection_closed || stream.must_close()) break;
    }
    close_connection(socket);
    return served;
}

}  // namespace web
