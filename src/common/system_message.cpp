/*
 * Sends codes of the system category to the platform's lookup and leaves others to their own
 * category.
 */
#include "common/system_message.h"

namespace viewer {

std::string system_message(const std::error_code& error) {
    if (error.category() == std::system_category()) return system_message(error.value());
    return error.message();
}

}  // namespace viewer
