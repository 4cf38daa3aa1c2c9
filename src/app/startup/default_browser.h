#pragma once

#include <string>

namespace app {

// Delay between the server's start and the browser being opened on the page.
inline constexpr double BROWSER_OPEN_DELAY_SECONDS = 1.2;

// Opens `url` in the user's default browser and waits for the opener to finish: on Linux xdg-open,
// started directly (no shell, the URL one argument), on Windows the shell's handler of http URLs.
// Throws viewer::Error when it cannot be started or reports a failure.
void open_in_default_browser(const std::string& url);

}  // namespace app
