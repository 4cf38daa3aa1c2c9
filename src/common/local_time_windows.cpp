/*
 * Converts through localtime_s, which takes its arguments in the reverse order of localtime_r.
 */
#include "common/local_time.h"

namespace viewer {

std::tm local_time(std::time_t moment) {
    std::tm local{};
    ::localtime_s(&local, &moment);
    return local;
}

}  // namespace viewer
