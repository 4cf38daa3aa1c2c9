/*
 * Works out the viewer's data folders, keeping the environment lookups apart from the choice
 * between them. data_root() gathers the variables and the home folder for data_root_from(), whose
 * result depends on its arguments alone. These functions only build paths; the caller creates the
 * folders.
 */
#include "desktop_launcher/storage_folder.h"

#include <cstdlib>

#include "common/text.h"

namespace desktop_launcher {

namespace {

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::filesystem::path data_root_from(const std::optional<std::string>& data_dir,
                                     const std::optional<std::string>& local_app_data,
                                     const std::filesystem::path& home) {
    if (data_dir) {
        const auto trimmed = viewer::trim(*data_dir);
        // Used without DATA_FOLDER_NAME: " /data " gives /data, while a home of /home/u gives
        // /home/u/OrvalaSendrinDesktopViewer.
        if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
    }
    const std::filesystem::path parent =
        local_app_data && !local_app_data->empty() ? std::filesystem::path(*local_app_data) : home;
    return parent / DATA_FOLDER_NAME;
}

std::filesystem::path data_root() {
    return data_root_from(environment_value("ORVALA_DESKTOP_DATA_DIR"), environment_value("LOCALAPPDATA"),
                          home_folder());
}

std::filesystem::path storage_folder(const std::filesystem::path& data_root) {
    return data_root / STORAGE_FOLDER_NAME;
}

}  // namespace desktop_launcher
