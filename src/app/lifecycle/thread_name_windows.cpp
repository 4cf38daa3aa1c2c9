#include <windows.h>

#include <string>

#include "app/lifecycle/thread_name.h"

namespace app {

void set_current_thread_name(std::string_view name) {
    // Thread names are ASCII here, so a byte-wise widening is exact.
    const std::wstring wide(name.begin(), name.end());
    SetThreadDescription(GetCurrentThread(), wide.c_str());
}

}  // namespace app
