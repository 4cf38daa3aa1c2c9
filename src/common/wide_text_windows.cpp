#include <windows.h>

#include "common/wide_text.h"

namespace viewer {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    // wchar_t is a UTF-16 code unit on Windows; the conversion itself is the portable one.
    return narrow(std::u16string(utf16.begin(), utf16.end()));
}

}  // namespace viewer
