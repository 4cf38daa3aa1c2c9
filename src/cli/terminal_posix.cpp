#include <unistd.h>

#include "cli/terminal.h"

namespace cli {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace cli
