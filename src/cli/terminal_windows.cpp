#include <io.h>
#include <stdio.h>

#include "cli/terminal.h"

namespace cli {

bool standard_error_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace cli
