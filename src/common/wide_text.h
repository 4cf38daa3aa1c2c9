#pragma once

#include <string>
#include <string_view>

namespace viewer {

// UTF-8 text as the UTF-16 the Windows API takes (built on Windows only).
std::wstring widen(const std::string& utf8);

// UTF-16 text as UTF-8. A surrogate without its partner becomes U+FFFD, as in Windows' own conversion.
std::string narrow(std::u16string_view utf16);
#ifdef _WIN32
// Text of the Windows API, UTF-16 in wchar_t, as UTF-8 (built on Windows only).
std::string narrow(std::wstring_view utf16);
#endif

}  // namespace viewer
