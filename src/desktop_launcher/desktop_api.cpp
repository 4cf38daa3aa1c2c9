/*
 * Routes a script's save request, given as a method name and text arguments, to one of two saving
 * functions. call() checks the name and the argument count, and both saves pass destination()
 * along as the callback that picks the path. Their optional result is reduced to a bool, so a
 * cancelled dialog and a missing window look the same to the script.
 */
#include "desktop_launcher/desktop_api.h"

#include "app/saving/local_source.h"
#include "app/saving/save_operations.h"
#include "common/error.h"
#include "desktop_launcher/window.h"

namespace desktop_launcher {

namespace {

constexpr std::size_t SAVE_ARGUMENTS = 2;

}  // namespace

std::optional<std::filesystem::path> DesktopApi::destination(const std::string& suggested_name) {
    if (window_ == nullptr) return std::nullopt;
    return window_->choose_save_path(suggested_name);
}

bool DesktopApi::save_data_url(const std::string& suggested_name, const std::string& data_url) {
    const auto chooser = [this](const std::string& name) { return destination(name); };
    return app::save_data_url(data_url, suggested_name, chooser).has_value();
}

bool DesktopApi::save_url(const std::string& suggested_name, const std::string& url) {
    // Checked before the chooser is handed over, so a foreign address throws without a dialog
    // being shown.
    if (!app::is_local_source(url, server_port_))
        throw viewer::Error(std::string(app::FOREIGN_SOURCE_MESSAGE));
    const auto chooser = [this](const std::string& name) { return destination(name); };
    return app::save_local_url(url, suggested_name, chooser).has_value();
}

bool DesktopApi::call(std::string_view method, const std::vector<std::string>& arguments) {
    if (method != "save_data_url" && method != "save_url") {
        throw viewer::Error("The desktop window offers no operation '" + std::string(method) + "'.");
    }
    // Must come before arguments[0] and arguments[1] are read, since indexing past the end is
    // undefined.
    if (arguments.size() != SAVE_ARGUMENTS) {
        throw viewer::Error(std::string(method) + " takes a file name and " +
                            (method == "save_url" ? "an address." : "a data URL."));
    }
    return method == "save_url" ? save_url(arguments[0], arguments[1])
                                : save_data_url(arguments[0], arguments[1]);
}

}  // namespace desktop_launcher
