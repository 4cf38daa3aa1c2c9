#pragma once

#include <string>
#include <system_error>

namespace viewer {

// The system's text for an error code, in UTF-8 and without a final full stop: an errno value on
// POSIX; a GetLastError or WSAGetLastError code on Windows, where std::system_category() gives the
// text in the ANSI code page, which on a localised system is not UTF-8 (system_message_posix.cpp,
// system_message_windows.cpp).
std::string system_message(int code);

// The text of `error` in UTF-8: system_message for a code of std::system_category(), the text of its
// own category otherwise.
std::string system_message(const std::error_code& error);

}  // namespace viewer
