#include "common/system_message.h"

namespace viewer {

// The viewer keeps the "C" locale, in which the C library's messages are plain ASCII.
std::string system_message(int code) { return std::system_category().message(code); }

}  // namespace viewer
