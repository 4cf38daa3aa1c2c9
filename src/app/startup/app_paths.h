#pragma once

#include <filesystem>

namespace app {

// The folders the server module works from. The program runs from one folder that holds its
// executables with assets/ and web/ beside them (the build folder or an installation alike), and the
// disk cache lies in that same folder, never in the user profile.
struct AppPaths {
    std::filesystem::path app_root;          // APP_ROOT: holds assets/ and web/
    std::filesystem::path application_root;  // APPLICATION_ROOT: the executable's folder
    std::filesystem::path cache_root;        // CACHE_ROOT: APPLICATION_ROOT/.cache
};

inline constexpr const char* CACHE_FOLDER_NAME = ".cache";

// The folder of the running executable, resolved through /proc/self/exe (symbolic links followed).
std::filesystem::path executable_folder();

// The paths of a program whose executable lies in `folder`.
AppPaths app_paths_for(const std::filesystem::path& folder);

// The paths of this process.
AppPaths app_paths();

}  // namespace app
