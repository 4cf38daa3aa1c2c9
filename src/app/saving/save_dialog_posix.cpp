// The Save As dialog off Windows: the viewer's own small GTK program (orvala-save-dialog, installed
// beside the executables) speaks the same contract as the Windows child, so the save routes have one path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/saving/save_dialog.h"
#include "common/app_paths.h"
#include "common/error.h"

extern char** environ;

namespace app {

namespace {

constexpr const char* DIALOG_PROGRAM = "orvala-save-dialog";
constexpr std::string_view FAILURE_MESSAGE = "The Save As dialog could not be opened.";
constexpr std::size_t READ_BLOCK = 4096;
constexpr long long POLL_STEP_MILLISECONDS = 200;

class Pipe {
  public:
    Pipe() {
        if (::pipe2(ends_.data(), O_CLOEXEC) != 0) {
            throw viewer::Error(std::string("Cannot start the Save As dialog: ") + std::strerror(errno));
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_read();
        close_write();
    }
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_read() { close_end(0); }
    void close_write() { close_end(1); }

  private:
    void close_end(int which) {
        if (ends_[which] >= 0) ::close(ends_[which]);
        ends_[which] = -1;
    }
    std::array<int, 2> ends_{-1, -1};
};

std::filesystem::path dialog_program() {
    const char* replacement = std::getenv(SAVE_DIALOG_PROGRAM_VARIABLE);
    if (replacement != nullptr && *replacement != '\0') return replacement;
    return viewer::executable_folder() / DIALOG_PROGRAM;
}

// The program's environment with the two dialog variables set to these values.
std::vector<std::string> child_environment(const std::string& name, const std::string& filter) {
    const std::string name_prefix = std::string(SAVE_NAME_VARIABLE) + "=";
    const std::string filter_prefix = std::string(SAVE_FILTER_VARIABLE) + "=";
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with(name_prefix) && !text.starts_with(filter_prefix)) entries.emplace_back(text);
    }
    entries.push_back(name_prefix + name);
    entries.push_back(filter_prefix + filter);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::string_view save_dialog_failure_message() { return FAILURE_MESSAGE; }

DialogChildResult run_save_dialog_child(const std::string& name, const std::string& filter) {
    const std::filesystem::path program = dialog_program();
    if (!std::filesystem::exists(program)) {
        throw viewer::Error("The Save As dialog is not installed: '" + program.string() + "' is missing.");
    }
    Pipe output;
    Pipe error;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error.write_end(), STDERR_FILENO);
    std::vector<std::string> arguments{program.string()};
    std::vector<std::string> environment = child_environment(name, filter);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    pid_t child = -1;
    const int spawn_error =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        throw viewer::Error("Cannot start the Save As dialog '" + program.string() +
                            "': " + std::strerror(spawn_error));
    }
    output.close_write();
    error.close_write();

    DialogChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + SAVE_DIALOG_TIMEOUT;
    std::array<pollfd, 2> watched{{{output.read_end(), POLLIN, 0}, {error.read_end(), POLLIN, 0}}};
    std::array<std::string*, 2> targets{&result.output, &result.error};
    // Reads what is ready; false once both streams have ended.
    const auto read_ready = [&](int wait_milliseconds) {
        const int ready = ::poll(watched.data(), watched.size(), wait_milliseconds);
        if (ready < 0 && errno != EINTR) return false;
        for (std::size_t index = 0; ready > 0 && index < watched.size(); ++index) {
            if (watched[index].fd < 0 || watched[index].revents == 0) continue;
            std::array<char, READ_BLOCK> block{};
            const ssize_t count = ::read(watched[index].fd, block.data(), block.size());
            if (count > 0)
                targets[index]->append(block.data(), static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR)
                watched[index].fd = -1;
        }
        return watched[0].fd >= 0 || watched[1].fd >= 0;
    };
    int status = 0;
    bool exited = false;
    while (!exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            throw viewer::Error("The Save As dialog was not answered within " +
                                std::to_string(SAVE_DIALOG_TIMEOUT.count()) + " seconds.");
        }
        const bool streams_open =
            read_ready(static_cast<int>(std::min<long long>(left.count(), POLL_STEP_MILLISECONDS)));
        // A program the dialog started may keep the streams open after it ended, so the end of the
        // dialog is its exit, not the end of its output.
        const pid_t ended = ::waitpid(child, &status, streams_open ? WNOHANG : 0);
        exited = ended == child || (ended < 0 && errno != EINTR);
    }
    while (read_ready(0)) {
        if (watched[0].revents == 0 && watched[1].revents == 0) break;
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace app
