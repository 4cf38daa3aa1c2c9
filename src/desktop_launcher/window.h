#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace desktop_launcher {

// What the window shows: its page on its way (the first load, a reload after a failed load or after
// the web process ended, or the window's message in place of a page that could not be shown), or the
// page itself, loaded.
enum class PageState { OnItsWay, Shown };

// How the desktop window looks and behaves. The platform files (window_linux.cpp: GTK 3 with
// WebKitGTK; window_windows.cpp: Win32 with WebView2) honour every field.
struct WindowSettings {
    std::string title;
    std::string url;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool text_selection = true;            // the user may select text in the page
    bool confirm_close = false;            // ask before the window closes
    bool developer_tools = false;          // the engine's inspector
    bool private_mode = false;             // keep nothing between runs
    std::filesystem::path storage_folder;  // the web view's profile, when not private
    // Told on the window's thread whenever the state of its page changes, from the start on.
    std::function<void(PageState)> page_state_changed;
};

inline constexpr int WINDOW_WIDTH = 1500;
inline constexpr int WINDOW_HEIGHT = 940;
inline constexpr int WINDOW_MIN_WIDTH = 1080;
inline constexpr int WINDOW_MIN_HEIGHT = 700;

// The viewer's window on `url`, keeping its profile in `storage_folder`.
WindowSettings viewer_window_settings(std::string url, std::filesystem::path storage_folder);

class DesktopApi;

// A native window holding one web view. Created on the thread that will run it, which must be the
// main thread; links that ask for a new window open in the default browser. The page script finds
// `api` as window.DesktopApi, whose save_data_url and save_url return promises of its answers.
class DesktopWindow {
  public:
    // Sets up the platform's toolkit and builds the window and its web view without showing it.
    // Throws viewer::Error when the toolkit cannot start (no display, no web engine).
    DesktopWindow(const WindowSettings& settings, DesktopApi& api);
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;
    ~DesktopWindow();

    // Shows the window, loads the page and runs the event loop until the window is closed. A load that
    // fails or gets no answer is tried again and a page whose web process ended is reloaded, within
    // the bounds of PageLoadRecovery; then a message in the window stands in for the page.
    void run();

    // The window's own save dialog over it, proposing `suggested_name` unchanged with one file type
    // (PNG or all files); the chosen path, or nothing when cancelled. Callable from any thread: the
    // dialog runs on the window's thread while the caller waits.
    std::optional<std::filesystem::path> choose_save_path(const std::string& suggested_name);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace desktop_launcher
