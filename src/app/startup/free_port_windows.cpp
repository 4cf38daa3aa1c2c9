/*
 * Asks Winsock for a free loopback TCP port: a probe socket is bound to port 0, so the system
 * picks the number, and getsockname reads it back. In available_port the Winsock object must be
 * declared before the probe: locals are destroyed in reverse order, so the socket is closed before
 * WSACleanup runs, also when a step throws.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <system_error>

#include "app/startup/local_server.h"
#include "common/error.h"
#include "common/system_message.h"

namespace app {

namespace {

constexpr WORD WINSOCK_VERSION_2_2 = MAKEWORD(2, 2);

// The code is a parameter because WSAStartup returns its error directly, while the socket calls
// leave theirs for WSAGetLastError.
[[noreturn]] void throw_socket_error(const char* step, int code) {
    throw viewer::Error(std::string("Cannot find a free local port (") + step +
                        "): " + viewer::system_message(code) + ".");
}

// Winsock must be started before any socket call and counts its users; each start has its cleanup.
class Winsock {
  public:
    Winsock() {
        WSADATA data{};
        const int error = ::WSAStartup(WINSOCK_VERSION_2_2, &data);
        // Throwing here leaves the object unconstructed, so its destructor does not run and a
        // failed start gets no WSACleanup.
        if (error != 0) throw_socket_error("WSAStartup", error);
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    ~Winsock() { ::WSACleanup(); }
};

// Owns one socket handle.
class Socket {
  public:
    explicit Socket(SOCKET handle) : handle_(handle) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (handle_ != INVALID_SOCKET) ::closesocket(handle_);
    }
    SOCKET get() const { return handle_; }

  private:
    SOCKET handle_;
};

}  // namespace

int available_port() {
    const Winsock winsock;
    // The flag keeps child processes from inheriting the handle, which would hold the port after
    // the probe is closed.
    const Socket probe(
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (probe.get() == INVALID_SOCKET) throw_socket_error("socket", ::WSAGetLastError());
    // Without exclusive use, Windows would let the probe share a port another program listens on.
    BOOL exclusive = TRUE;
    ::setsockopt(probe.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw_socket_error("bind", ::WSAGetLastError());
    }
    int length = sizeof address;
    if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw_socket_error("getsockname", ::WSAGetLastError());
    }
    return ntohs(address.sin_port);
}

}  // namespace app
