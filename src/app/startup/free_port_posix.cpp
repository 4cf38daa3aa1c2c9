/*
 * Finds a free TCP port by letting the system choose one: a probe socket is bound to the loopback
 * address with port 0, and getsockname then reads back the number assigned. A failing step throws
 * viewer::Error naming that step, and the probe's destructor closes the descriptor on every way
 * out.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/startup/local_server.h"
#include "common/error.h"

namespace app {

namespace {

// Owns one socket descriptor.
class Socket {
  public:
    explicit Socket(int descriptor) : descriptor_(descriptor) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

// Reads errno, so call it straight after the failed step, before another call can overwrite the
// cause.
[[noreturn]] void throw_socket_error(const char* step) {
    throw viewer::Error(std::string("Cannot find a free local port (") + step + "): " + std::strerror(errno) +
                        ".");
}

}  // namespace

int available_port() {
    const Socket probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.get() < 0) throw_socket_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw_socket_error("bind");
    socklen_t length = sizeof address;
    if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw_socket_error("getsockname");
    }
    return ntohs(address.sin_port);
}

}  // namespace app
