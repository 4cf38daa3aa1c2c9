#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_launcher {

class DesktopWindow;

// The object the desktop window offers to the page script. Each call blocks until the user has answered
// the window's own save dialog and the file is written, so the window calls it off its UI thread; a
// failure throws viewer::Error with the message the script receives.
class DesktopApi {
  public:
    // `server_port`: the viewer's own server, the only source save_url accepts.
    explicit DesktopApi(int server_port) : server_port_(server_port) {}

    // Set right after the window is created; until then saving returns false.
    void set_window(DesktopWindow* window) { window_ = window; }

    // True when saved; false when the user cancelled or there is no window.
    bool save_data_url(const std::string& suggested_name, const std::string& data_url);
    bool save_url(const std::string& suggested_name, const std::string& url);

    // The page script's call `method(arguments…)`, for the window's bridge. Throws viewer::Error for a
    // method that is not offered or arguments that do not fit.
    bool call(std::string_view method, const std::vector<std::string>& arguments);

  private:
    // The window's save dialog with the suggested name unchanged; nothing when cancelled or no window.
    std::optional<std::filesystem::path> destination(const std::string& suggested_name);

    DesktopWindow* window_ = nullptr;
    int server_port_;
};

}  // namespace desktop_launcher
