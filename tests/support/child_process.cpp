#include "support/child_process.h"

#include <thread>

#include "support/loopback_socket.h"
#include "support/temp_dir.h"

namespace test_support {

int free_local_port() {
    LoopbackSocket probe;
    if (!probe.bind(0)) throw std::runtime_error("cannot bind a probe socket");
    return probe.port();
}

bool wait_for_port(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        LoopbackSocket probe;
        if (probe.connect(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ChildProcess::running() { return wait(std::chrono::milliseconds(0)) == -1000; }

std::string ChildProcess::standard_output() const { return read_text_file(log_folder_ / "stdout"); }
std::string ChildProcess::standard_error() const { return read_text_file(log_folder_ / "stderr"); }

}  // namespace test_support
