/*
 * Fills a WindowSettings with the viewer's title, sizes and fixed choices, taking the address and
 * the profile folder from the caller.
 */
#include <string_view>

#include "common/build_info.h"
#include "desktop_launcher/window.h"

namespace desktop_launcher {

// page_state_changed stays empty; a caller that wants the states sets it before the window copies
// these settings.
WindowSettings viewer_window_settings(std::string url, std::filesystem::path storage_folder) {
    WindowSettings settings;
    settings.title = std::string(viewer::APP_TITLE);
    settings.url = std::move(url);
    settings.width = WINDOW_WIDTH;
    settings.height = WINDOW_HEIGHT;
    settings.min_width = WINDOW_MIN_WIDTH;
    settings.min_height = WINDOW_MIN_HEIGHT;
    settings.resizable = true;
    settings.text_selection = true;
    settings.confirm_close = false;
    settings.developer_tools = false;
    settings.private_mode = false;
    settings.storage_folder = std::move(storage_folder);
    return settings;
}

}  // namespace desktop_launcher
