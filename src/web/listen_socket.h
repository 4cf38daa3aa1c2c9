#pragma once

#include <cstdint>

namespace web {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// Lets the listening socket bind again right after an earlier server on the port ended, but not
// while one still serves on it (no SO_REUSEPORT), so taking a port in use fails.
void reuse_address_only(NativeSocket socket);

// Makes room for `backlog` connections waiting to be accepted on a socket that already listens (the
// HTTP library listens with a queue of only a few).
void widen_listen_backlog(NativeSocket socket, int backlog);

}  // namespace web
