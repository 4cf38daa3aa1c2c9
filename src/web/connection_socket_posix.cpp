/*
 * Implements the connection operations on POSIX sockets. Both waits go through one poll helper,
 * and the transfers retry when a signal interrupts them, so callers see a negative result only for
 * other failures. Nothing is kept between calls; the caller owns the descriptor until
 * close_connection releases it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "web/connection_socket.h"

namespace web {
namespace {

bool wait_for(NativeSocket socket, short events, std::chrono::milliseconds timeout) {
    pollfd entry{socket, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // poll also reports errors and hang-ups that were not asked for, so true can mean that the
    // next transfer will fail at once rather than that data is there.
    return ready > 0;
}

}  // namespace

bool wait_readable(NativeSocket socket, std::chrono::milliseconds timeout) {
    return wait_for(socket, POLLIN, timeout);
}

bool wait_writable(NativeSocket socket, std::chrono::milliseconds timeout) {
    return wait_for(socket, POLLOUT, timeout);
}

std::ptrdiff_t receive_some(NativeSocket socket, char* data, std::size_t size) {
    ssize_t received;
    do {
        received = ::recv(socket, data, size, 0);
    } while (received < 0 && errno == EINTR);
    return received;
}

std::ptrdiff_t send_some(NativeSocket socket, const char* data, std::size_t size) {
    ssize_t sent;
    do {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default. Fewer bytes than asked may be sent, so the caller has
        // to continue from the returned count.
        sent = ::send(socket, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void socket_address(NativeSocket socket, bool peer, std::string& ip, int& port) {
    // Set first, so a failed lookup or another address family leaves the "unknown" values.
    ip.clear();
    port = -1;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* const raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(socket, raw, &length) : ::getsockname(socket, raw, &length)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) ip = text;
        // The port is stored in network byte order.
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) ip = text;
        port = ntohs(v6->sin6_port);
    }
}

void shutdown_sending(NativeSocket socket) { ::shutdown(socket, SHUT_WR); }

void close_connection(NativeSocket socket) {
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

}  // namespace web
