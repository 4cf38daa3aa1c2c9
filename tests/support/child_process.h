#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// A port on 127.0.0.1 that was free a moment ago.
int free_local_port();

// True once a TCP connection to 127.0.0.1:port succeeds, polling until `timeout`.
bool wait_for_port(int port, std::chrono::milliseconds timeout);

// A program started with extra environment variables; standard output and error go to files in a
// log folder so a test can read them. Killed (with its process group) at the end when still running.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> extra_environment = {},
                 std::filesystem::path working_directory = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Waits for the end; returns the exit status, or -signal; -1000 when `timeout` passed first.
    int wait(std::chrono::milliseconds timeout);
    bool running();
    void kill_now();
    std::string standard_output() const;
    std::string standard_error() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::filesystem::path log_folder_;
};

}  // namespace test_support
