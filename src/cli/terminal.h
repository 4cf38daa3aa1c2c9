#pragma once

namespace cli {

// Whether standard error is a terminal (a progress bar is drawn there) rather than a file or a pipe.
bool standard_error_is_terminal();

}  // namespace cli
