#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "web/listen_socket.h"

namespace web {

// The few operations the server does on an accepted connection, the same on every system. None
// raises a signal; each reports failure by its result.

// Whether data (or the peer's end) can be read within `timeout`; false on time-out or failure.
bool wait_readable(NativeSocket socket, std::chrono::milliseconds timeout);
// Whether a write can proceed within `timeout`; false on time-out or failure.
bool wait_writable(NativeSocket socket, std::chrono::milliseconds timeout);
// Bytes received (0: the peer closed) or sent; -1 on failure.
std::ptrdiff_t receive_some(NativeSocket socket, char* data, std::size_t size);
std::ptrdiff_t send_some(NativeSocket socket, const char* data, std::size_t size);
// The address and port of the peer (`peer`) or of this end; "" and -1 when unknown.
void socket_address(NativeSocket socket, bool peer, std::string& ip, int& port);
// Ends this side's sending: the peer reads what was sent, then the end; receiving goes on.
void shutdown_sending(NativeSocket socket);
// Ends the connection in both directions and releases the socket.
void close_connection(NativeSocket socket);

}  // namespace web
