#include <windows.h>

#include <string>

#include "app/lifecycle/thread_name.h"

namespace app {

namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// SetThreadDescription exists from Windows 10 1607 on; earlier systems simply leave threads unnamed.
SetThreadDescriptionFunction set_thread_description() {
    static const auto function = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        FARPROC address = kernel != nullptr ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        return reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(address));
    }();
    return function;
}

}  // namespace

void set_current_thread_name(std::string_view name) {
    const auto set_description = set_thread_description();
    if (set_description == nullptr) return;
    // Thread names are ASCII here, so a byte-wise widening is exact.
    const std::wstring wide(name.begin(), name.end());
    set_description(::GetCurrentThread(), wide.c_str());
}

}  // namespace app
