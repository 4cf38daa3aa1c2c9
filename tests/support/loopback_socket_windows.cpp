#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

#include "support/loopback_socket.h"

namespace test_support {

namespace {

constexpr std::uintptr_t NO_SOCKET = static_cast<std::uintptr_t>(INVALID_SOCKET);

// Winsock is started once for the whole test program and left running until it ends.
void start_winsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

SOCKET socket_of(std::uintptr_t handle) { return static_cast<SOCKET>(handle); }

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

}  // namespace

LoopbackSocket::LoopbackSocket() {
    start_winsock();
    handle_ = static_cast<std::uintptr_t>(
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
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
           ::connect(socket_of(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool LoopbackSocket::bind(int port, bool listen) {
    if (!valid()) return false;
    // As on Linux, a port another socket holds cannot be bound again.
    BOOL exclusive = TRUE;
    ::setsockopt(socket_of(handle_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    const sockaddr_in address = loopback_address(port);
    if (::bind(socket_of(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    return !listen || ::listen(socket_of(handle_), SOMAXCONN) == 0;
}

LoopbackSocket LoopbackSocket::accept(std::chrono::milliseconds timeout) {
    if (!readable_within(timeout)) return LoopbackSocket(NO_SOCKET);
    return LoopbackSocket(static_cast<std::uintptr_t>(::accept(socket_of(handle_), nullptr, nullptr)));
}

int LoopbackSocket::port(bool peer) const {
    if (!valid()) return -1;
    sockaddr_in address{};
    int length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int result = peer ? ::getpeername(socket_of(handle_), raw, &length)
                            : ::getsockname(socket_of(handle_), raw, &length);
    return result == 0 ? ntohs(address.sin_port) : -1;
}

std::ptrdiff_t LoopbackSocket::send(const char* data, std::size_t size) {
    return valid() ? ::send(socket_of(handle_), data, static_cast<int>(size), 0) : -1;
}

std::ptrdiff_t LoopbackSocket::receive(char* data, std::size_t size) {
    return valid() ? ::recv(socket_of(handle_), data, static_cast<int>(size), 0) : -1;
}

bool LoopbackSocket::readable_within(std::chrono::milliseconds timeout) {
    if (!valid()) return false;
    WSAPOLLFD waiting{socket_of(handle_), POLLRDNORM, 0};
    return ::WSAPoll(&waiting, 1, static_cast<INT>(timeout.count())) > 0;
}

void LoopbackSocket::close() {
    if (valid()) ::closesocket(socket_of(handle_));
    handle_ = NO_SOCKET;
}

}  // namespace test_support
