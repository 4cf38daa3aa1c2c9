#pragma once

#include <ctime>

namespace viewer {

// `moment` broken down in the user's time zone; thread-safe, unlike std::localtime.
std::tm local_time(std::time_t moment);

}  // namespace viewer
