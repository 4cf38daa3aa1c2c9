/*
 * Opens a page by running xdg-open as a child process and blocking until it ends, with failures
 * reported as viewer::Error.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/startup/default_browser.h"
#include "common/error.h"

extern char** environ;

namespace app {

namespace {

constexpr const char* OPENER = "xdg-open";

}  // namespace

void open_in_default_browser(const std::string& url) {
    // argv needs writable, null-terminated strings, hence the local copies.
    std::string program = OPENER;
    std::string argument = url;
    std::vector<char*> argv{program.data(), argument.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp searches PATH and returns the error number itself, so errno is not consulted.
    const int spawn_error = ::posix_spawnp(&child, OPENER, nullptr, nullptr, argv.data(), environ);
    if (spawn_error != 0) {
        throw viewer::Error(std::string("Cannot open the default browser: ") + OPENER + ": " +
                            std::strerror(spawn_error) + ".");
    }
    int status = 0;
    // A wait interrupted by a signal is repeated; after another error the exit status is unknown
    // and nothing is reported.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return;
    }
    // Death by a signal counts as a failure, like a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw viewer::Error(std::string("Cannot open the default browser: ") + OPENER + " failed.");
    }
}

}  // namespace app
