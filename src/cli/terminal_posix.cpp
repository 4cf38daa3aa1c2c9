/*
 * Asks the system whether standard error is a terminal and how wide it is; a reported width of
 * zero counts as unknown.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace cli {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

std::optional<std::size_t> standard_error_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
}

}  // namespace cli
