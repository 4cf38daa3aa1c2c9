/*
 * Answers the same two questions through the C runtime and the Windows console.
 */
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "cli/terminal.h"

namespace cli {

bool standard_error_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

std::optional<std::size_t> standard_error_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return std::nullopt;
    // Measures the visible window, not the buffer. Both edges are inclusive: Left 0 and Right 119
    // give 120.
    const long columns = static_cast<long>(info.srWindow.Right) - static_cast<long>(info.srWindow.Left) + 1;
    if (columns <= 0) return std::nullopt;
    return static_cast<std::size_t>(columns);
}

}  // namespace cli
