/*
 * Ends the process through std::_Exit, which skips static destructors too.
 */
#include "app/lifecycle/process_stop.h"

#include <cstdlib>

namespace app {

void stop_application_process() { std::_Exit(EXIT_SUCCESS); }

}  // namespace app
