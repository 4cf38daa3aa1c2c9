#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace test_support {

struct ChildProcess::Native {};

namespace {

// Ends the test's children when the test program itself ends without running their destructors (a
// sanitizer's abort, a crash, a fatal signal): a process forked at the first start of a child reads the
// process groups of the running children from a socket whose other end only this program holds. When the
// program ends in any way the socket reads as closed, and it kills every group still listed.
class ChildReaper {
  public:
    static ChildReaper& instance() {
        static ChildReaper reaper;
        return reaper;
    }
    void started(pid_t group) { send_entry(group); }
    void ended(pid_t group) { send_entry(-group); }

  private:
    static constexpr std::size_t MAX_GROUPS = 4096;

    ChildReaper() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        const pid_t reaper = ::fork();
        if (reaper == 0) run(ends[1]);
        ::close(ends[1]);
        if (reaper < 0) {
            ::close(ends[0]);
            return;
        }
        socket_ = ends[0];
    }

    // In the forked process: only async-signal-safe calls from here on.
    [[noreturn]] static void run(int socket) {
        ::close_range(3, static_cast<unsigned>(socket) - 1, 0);
        ::close_range(static_cast<unsigned>(socket) + 1, ~0U, 0);
        ::setpgid(0, 0);  // not ended with a child's group, nor by a signal to the test's terminal group
        std::array<pid_t, MAX_GROUPS> groups{};
        pid_t entry = 0;
        while (::read(socket, &entry, sizeof entry) == static_cast<ssize_t>(sizeof entry)) {
            for (pid_t& group : groups) {
                if (entry > 0 && group == 0) {
                    group = entry;
                    break;
                }
                if (entry < 0 && group == -entry) {
                    group = 0;
                    break;
                }
            }
        }
        for (const pid_t group : groups) {
            if (group > 0) ::kill(-group, SIGKILL);
        }
        ::_exit(0);
    }

    void send_entry(pid_t entry) {
        if (socket_ < 0) return;
        const std::lock_guard lock(mutex_);
        ::send(socket_, &entry, sizeof entry, MSG_NOSIGNAL);
    }

    int socket_ = -1;
    std::mutex mutex_;
};

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::map<std::string, std::string> extra_environment,
                           std::filesystem::path working_directory) {
    log_folder_ = make_unique_folder("orvala-child-");
    const auto out_path = (log_folder_ / "stdout").string();
    const auto err_path = (log_folder_ / "stderr").string();

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto name = text.substr(0, text.find('='));
        if (!extra_environment.contains(name)) environment.push_back(text);
    }
    for (const auto& [name, value] : extra_environment) environment.push_back(name + "=" + value);

    // Everything the child needs is made before the fork: the forked child of a program with other threads
    // may only make async-signal-safe calls until it runs the program. An allocation there can wait forever
    // on a lock that another thread of the test held at the moment of the fork (not every allocator resets
    // its locks in the child): the child then never becomes the program, and a test waits for output that
    // never comes.
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    for (auto& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);

    ChildReaper& reaper = ChildReaper::instance();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("cannot fork");
    if (pid_ == 0) {
        // In the child: only async-signal-safe calls from here on.
        ::setpgid(0, 0);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The program gets its standard streams and nothing else of the test's (sockets, pipes).
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        if (!working_directory.empty() && ::chdir(working_directory.c_str()) != 0) ::_exit(126);
        ::execvpe(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);  // also here, so the group exists before the reaper can be asked to end it
    reaper.started(pid_);
}

ChildProcess::~ChildProcess() {
    kill_now();
    std::error_code ignored;
    std::filesystem::remove_all(log_folder_, ignored);
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        int status = 0;
        const pid_t result = ::waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            reaped_ = true;
            ChildReaper::instance().ended(pid_);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool ChildProcess::interrupt() {
    if (pid_ <= 0 || reaped_) return false;
    return ::kill(pid_, SIGINT) == 0;
}

void ChildProcess::kill_now() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
}

}  // namespace test_support
