#pragma once

#include <string_view>

namespace app {

// Names the calling thread for debuggers and process listings. Best effort: a platform that limits the
// length keeps the leading characters, and a failure is ignored.
void set_current_thread_name(std::string_view name);

}  // namespace app
