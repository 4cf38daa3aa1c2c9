#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// A port on 127.0.0.1 that was free a moment ago.
int free_local_port();

// True once a TCP connection to 127.0.0.1:port succeeds, polling until `timeout`.
bool wait_for_port(int port, std::chrono::milliseconds timeout);

// A program started with extra environment variables; standard output and error go to files in a
// log folder so a test can read them. Killed (with the processes it started) at the end when still
// running. A Windows test program under Wine runs programs that are not Windows programs (python3,
// the generated database's server) on the Unix side, with Windows paths among the arguments turned
// into Unix paths.
class ChildProcess {
  public:
    ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> extra_environment = {},
                 std::filesystem::path working_directory = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    int pid() const { return pid_; }
    // Waits for the end; returns the exit status, or -signal; -1000 when `timeout` passed first.
    int wait(std::chrono::milliseconds timeout);
    bool running();
    void kill_now();
    // Ctrl+C: SIGINT to the program itself. Returns false where the system has no such signal for a
    // program without a console (Windows), so the test can skip.
    bool interrupt();
    std::string standard_output() const;
    std::string standard_error() const;

    struct Native;

  private:
    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::filesystem::path log_folder_;
    std::unique_ptr<Native> native_;
};

}  // namespace test_support
