#pragma once

#include <string>

namespace viewer {

// UTF-8 text as the UTF-16 the Windows API takes (built on Windows only).
std::wstring widen(const std::string& utf8);

}  // namespace viewer
