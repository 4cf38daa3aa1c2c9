#pragma once

#include <cstddef>
#include <optional>

namespace cli {

// Whether standard error is a terminal (a progress bar is drawn there) rather than a file or a pipe.
bool standard_error_is_terminal();
// The width of the terminal standard error writes to, in columns; none when it cannot be told.
std::optional<std::size_t> standard_error_columns();

}  // namespace cli
