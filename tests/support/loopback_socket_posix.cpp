#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "support/loopback_socket.h"

namespace test_support {

namespace {

constexpr std::uintptr_t NO_SOCKET = static_cast<std::uintptr_t>(-1);

int fd_of(std::uintptr_t handle) { return static_cast<int>(handle); }

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

}  // namespace

LoopbackSocket::LoopbackSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    handle_ = fd < 0 ? NO_SOCKET : static_cast<std::uintptr_t>(fd);
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, NO_SOCKET)) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, NO_SOCKET);
    }
    return *this;
}

LoopbackSocket::~LoopbackSocket() { close(); }

bool LoopbackSocket::valid() const { return handle_ != NO_SOCKET; }

bool LoopbackSocket::connect(int port) {
    const sockaddr_in address = loopback_address(port);
    return valid() &&
           ::connect(fd_of(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool LoopbackSocket::bind(int port, bool listen) {
    const sockaddr_in address = loopback_address(port);
    if (!valid() || ::bind(fd_of(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    return !listen || ::listen(fd_of(handle_), SOMAXCONN) == 0;
}

LoopbackSocket LoopbackSocket::accept(std::chrono::milliseconds timeout) {
    if (!readable_within(timeout)) return LoopbackSocket(NO_SOCKET);
    const int fd = ::accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    return LoopbackSocket(fd < 0 ? NO_SOCKET : static_cast<std::uintptr_t>(fd));
}

int LoopbackSocket::port(bool peer) const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int result =
        peer ? ::getpeername(fd_of(handle_), raw, &length) : ::getsockname(fd_of(handle_), raw, &length);
    return valid() && result == 0 ? ntohs(address.sin_port) : -1;
}

std::ptrdiff_t LoopbackSocket::send(const char* data, std::size_t size) {
    return valid() ? ::send(fd_of(handle_), data, size, MSG_NOSIGNAL) : -1;
}

std::ptrdiff_t LoopbackSocket::receive(char* data, std::size_t size) {
    return valid() ? ::recv(fd_of(handle_), data, size, 0) : -1;
}

bool LoopbackSocket::readable_within(std::chrono::milliseconds timeout) {
    pollfd waiting{fd_of(handle_), POLLIN, 0};
    return valid() && ::poll(&waiting, 1, static_cast<int>(timeout.count())) > 0;
}

void LoopbackSocket::close() {
    if (valid()) ::close(fd_of(handle_));
    handle_ = NO_SOCKET;
}

}  // namespace test_support
