#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace test_support {

// One TCP socket on 127.0.0.1 with the few operations tests need, the same on every system. Sending
// never raises a signal; every call reports failure by its result.
class LoopbackSocket {
  public:
    LoopbackSocket();
    LoopbackSocket(LoopbackSocket&& other) noexcept;
    LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    ~LoopbackSocket();

    bool valid() const;
    bool connect(int port);
    // Binds 127.0.0.1:port (0: a port the system picks) and, with `listen`, starts listening.
    bool bind(int port, bool listen = false);
    // The next connection to this listening socket; an invalid socket when none came within `timeout`.
    LoopbackSocket accept(std::chrono::milliseconds timeout);
    // The local port, or -1; the peer's port when `peer`.
    int port(bool peer = false) const;
    // Bytes sent or received, 0 when the peer closed (receive), -1 on failure.
    std::ptrdiff_t send(const char* data, std::size_t size);
    std::ptrdiff_t receive(char* data, std::size_t size);
    // Whether data (or the end) can be read within `timeout`.
    bool readable_within(std::chrono::milliseconds timeout);
    void close();

  private:
    explicit LoopbackSocket(std::uintptr_t handle) : handle_(handle) {}
    std::uintptr_t handle_;
};

}  // namespace test_support
