#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace desktop_launcher {

inline constexpr const char* DATA_FOLDER_NAME = "OrvalaSendrinDesktopViewer";
inline constexpr const char* STORAGE_FOLDER_NAME = "WebView";

// The data root from the values of ORVALA_DESKTOP_DATA_DIR and LOCALAPPDATA (none when unset) and the
// user's home folder: the first with its surrounding blanks removed when that leaves anything,
// otherwise LOCALAPPDATA (the home folder when it is unset or empty) joined with DATA_FOLDER_NAME.
std::filesystem::path data_root_from(const std::optional<std::string>& data_dir,
                                     const std::optional<std::string>& local_app_data,
                                     const std::filesystem::path& home);

// The user's home folder (the current folder when the system names none).
std::filesystem::path home_folder();

// The data root of this process's environment.
std::filesystem::path data_root();

// Where the web view keeps its profile (cookies, local storage, its own cache).
std::filesystem::path storage_folder(const std::filesystem::path& data_root);

}  // namespace desktop_launcher
