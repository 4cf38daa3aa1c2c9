// Server socket behaviour read from Linux's own tables (/proc, ss).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_http.h"
#include "web/http_server.h"
#include "web_serving.h"

namespace {

using namespace std::chrono_literals;
using test_support::RawConnection;
using web::Request;
using web::Response;
using web_test::Serving;

// The local port of a socket, or -1; the peer's port when `peer`.
int socket_port(int fd, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0 || address.sin_family != AF_INET) return -1;
    return ntohs(address.sin_port);
}

// A reply leaves in two writes (head, body). Unless every accepted connection sends at once, the second
// write waits for the client's delayed acknowledgement of the first: about 40 ms on every request of a
// kept-alive connection (bench/server_load_bench shows the figures). The server's own end of a kept
// connection, found among this process's sockets, must have Nagle's algorithm off.
TEST(WebHttpServer, AcceptedConnectionsSendAtOnce) {
    web::HttpServer server;
    server.get("/status", [](const Request&) { return Response::json(200, R"({"percent":5})"); });
    Serving serving(server);
    RawConnection kept(serving.port());
    ASSERT_TRUE(kept.send(test_support::raw_get_request(serving.port(), "/status")));
    ASSERT_TRUE(kept.read_reply());

    int accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        // The server's end: bound to the server's port and connected to a peer.
        if (socket_port(fd, false) != serving.port() || socket_port(fd, true) < 0) continue;
        int no_delay = 0;
        socklen_t length = sizeof no_delay;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
        EXPECT_NE(no_delay, 0) << "socket " << fd;
        ++accepted;
    }
    EXPECT_EQ(accepted, 1);
}

int thread_count() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                          std::filesystem::directory_iterator()));
}

// Silent connections neither pile up threads beyond the cap nor stay open for long, and the server
// still answers once they are gone.
TEST(WebHttpServer, IdleConnectionsAreCappedAndClosed) {
    constexpr int IDLE = 300;
    constexpr int CAP = 256;
    web::HttpServer server;
    server.get("/", [](const Request&) { return Response::text(200, "page"); });
    Serving serving(server);
    const int threads_before = thread_count();

    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < IDLE; ++i) idle.push_back(std::make_unique<RawConnection>(serving.port()));
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(thread_count(), threads_before + CAP);

    RawConnection late(serving.port());
    ASSERT_TRUE(late.send(test_support::raw_get_request(serving.port(), "/")));
    const auto reply = late.read_reply(20s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "page");
    EXPECT_TRUE(idle.front()->closed_by_server_within(10s));
    EXPECT_TRUE(idle.back()->closed_by_server_within(10s));
}

// The length of the accept queue as the system reports it for a listening socket.
std::optional<int> listen_backlog(int port) {
    const std::string command = "ss -ltnH 'sport = :" + std::to_string(port) + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    char state[64];
    int queued = 0;
    int backlog = 0;
    if (!read || std::sscanf(line, "%63s %d %d", state, &queued, &backlog) != 3) return std::nullopt;
    return backlog;
}

TEST(WebHttpServer, ListenQueueAbsorbsABurstOfClients) {
    web::HttpServer server;
    Serving serving(server);
    const auto backlog = listen_backlog(serving.port());
    ASSERT_TRUE(backlog) << "ss (iproute2) reports no listening socket on port " << serving.port();
    EXPECT_GE(*backlog, 128);
}

}  // namespace
