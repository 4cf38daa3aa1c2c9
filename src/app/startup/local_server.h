#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr const char* LOOPBACK_HOST = "127.0.0.1";
inline constexpr double READY_TIMEOUT_SECONDS = 30.0;
inline constexpr double READY_TRY_TIMEOUT_SECONDS = 1.0;
inline constexpr double READY_RETRY_PAUSE_SECONDS = 0.1;

// A TCP port on 127.0.0.1 that was free a moment ago: the system assigns it to a probe socket, which
// is closed again before the number is returned. Nothing holds the port until the server binds it.
int available_port();
// The same, for the server module's own entry: each running instance gets its own port.
int available_local_port();

// "http://127.0.0.1:<port>/"
std::string page_address(int port);

// A port number as the user writes it: decimal digits with blanks around them allowed. Throws
// viewer::Error quoting the text when it is not a port number from 1 to 65535.
int parse_port(std::string_view text);

// The browser entry's port: ORVALA_PORT when it holds more than blanks, otherwise a free port.
int browser_entry_port();

// Requests `address` until it answers with a success status (redirects followed), each try limited
// to one second and followed by a pause of 0.1 seconds after a failure. Throws viewer::Error "The
// local viewer did not start in time." once `timeout_seconds` have passed on the monotonic clock.
void wait_until_ready(const std::string& address, double timeout_seconds = READY_TIMEOUT_SECONDS);

}  // namespace app
