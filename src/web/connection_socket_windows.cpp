/*
 * Implements the connection operations on Winsock, converting the shared socket type to SOCKET at
 * each call. Waits go through WSAPoll, and results are brought to the convention of the common
 * header: a count, zero for a closed peer, or -1. No state is kept here, and Winsock must already
 * be started by the time these are called.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "web/connection_socket.h"

namespace web {
namespace {

SOCKET handle_of(NativeSocket socket) { return static_cast<SOCKET>(socket); }

bool wait_for(NativeSocket socket, SHORT events, std::chrono::milliseconds timeout) {
    WSAPOLLFD entry{handle_of(socket), events, 0};
    // Time-out (0) and failure (negative) both come out as false; an error or hang-up on the
    // socket counts as ready, and the transfer that follows reports it.
    return ::WSAPoll(&entry, 1, static_cast<INT>(timeout.count())) > 0;
}

// Winsock takes lengths as int, and a larger size cast directly could turn negative. A clamped
// transfer is just a partial one, which callers must handle anyway.
int clamp_size(std::size_t size) { return size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size); }

}  // namespace

bool wait_readable(NativeSocket socket, std::chrono::milliseconds timeout) {
    return wait_for(socket, POLLRDNORM, timeout);
}

bool wait_writable(NativeSocket socket, std::chrono::milliseconds timeout) {
    return wait_for(socket, POLLWRNORM, timeout);
}

std::ptrdiff_t receive_some(NativeSocket socket, char* data, std::size_t size) {
    const int received = ::recv(handle_of(socket), data, clamp_size(size), 0);
    return received == SOCKET_ERROR ? -1 : received;
}

std::ptrdiff_t send_some(NativeSocket socket, const char* data, std::size_t size) {
    const int sent = ::send(handle_of(socket), data, clamp_size(size), 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

void socket_address(NativeSocket socket, bool peer, std::string& ip, int& port) {
    // Set first, so the early return and other address families leave the "unknown" values.
    ip.clear();
    port = -1;
    sockaddr_storage address{};
    int length = sizeof address;
    auto* const raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(handle_of(socket), raw, &length)
              : ::getsockname(handle_of(socket), raw, &length)) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) ip = text;
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) ip = text;
        port = ntohs(v6->sin6_port);
    }
}

void shutdown_sending(NativeSocket socket) { ::shutdown(handle_of(socket), SD_SEND); }

void close_connection(NativeSocket socket) {
    ::shutdown(handle_of(socket), SD_BOTH);
    ::closesocket(handle_of(socket));
}

}  // namespace web
