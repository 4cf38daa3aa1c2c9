#pragma once

#include <string_view>

namespace viewer {

// True when `text` as a whole has the form YYYY-MM-DD_hh-mm-ss_UTC (digits only where digits stand).
bool is_event_identifier(std::string_view text);

}  // namespace viewer
