/*
 * Converts through localtime_r, which fills the caller's struct instead of a shared one.
 */
#include "common/local_time.h"

namespace viewer {

std::tm local_time(std::time_t moment) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    return local;
}

}  // namespace viewer
