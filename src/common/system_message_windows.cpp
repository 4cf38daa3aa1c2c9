/*
 * Looks up a Windows error code as wide text, strips its ending and converts the rest with narrow;
 * a small owner frees the buffer on every way out.
 */
#include <windows.h>

#include <string>
#include <string_view>

#include "common/system_message.h"
#include "common/wide_text.h"

namespace viewer {

namespace {

// A text FormatMessageW allocated for the caller.
struct LocalText {
    wchar_t* text = nullptr;
    LocalText() = default;
    // A copy would free the same buffer twice.
    LocalText(const LocalText&) = delete;
    LocalText& operator=(const LocalText&) = delete;
    // LocalFree accepts null, so a failed lookup needs no special case.
    ~LocalText() { ::LocalFree(text); }
};

}  // namespace

std::string system_message(int code) {
    LocalText message;
    // With ALLOCATE_BUFFER the function stores a pointer at the address given, hence the cast;
    // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&message.text), 0, nullptr);
    if (length == 0 || message.text == nullptr) return "Windows error " + std::to_string(code);
    // The system's texts end in ".\r\n".
    std::wstring_view text(message.text, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    // Removes one full stop at most: "Access is denied.\r\n" ends as "Access is denied".
    if (text.ends_with(L'.')) text.remove_suffix(1);
    return narrow(text);
}

}  // namespace viewer
