/*
 * Prints the message and flushes both streams by hand, since std::_Exit may not.
 */
#include "app/startup/start_failure.h"

#include <cstdio>

namespace app {

void fail_start(const char* message) noexcept {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace app
