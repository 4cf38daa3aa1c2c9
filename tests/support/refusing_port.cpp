#include "support/refusing_port.h"

#include <stdexcept>

#include "support/loopback_socket.h"

namespace test_support {

int refusing_local_port() {
    static const LoopbackSocket held = [] {
        LoopbackSocket socket;
        if (!socket.bind(0)) throw std::runtime_error("cannot bind a socket to hold a refusing port");
        return socket;
    }();
    return held.port();
}

std::string refusing_database_url() {
    return "http://127.0.0.1:" + std::to_string(refusing_local_port()) + "/";
}

}  // namespace test_support
