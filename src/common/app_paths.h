#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace viewer {

// Where the disk cache was put at start.
enum class CacheLocation {
    BesideExecutable,  // `.cache` in the executable's folder: the portable layout
    UserCacheFolder,   // the user's cache folder, when the executable's folder cannot be written
    NotWritable,       // neither can be written: the cache can only be read
};

// The folders the server module works from. The program runs from one folder that holds its
// executables with assets/ and web/ beside them (the build folder or an installation alike). The disk
// cache lies in that same folder when it can be written; an installation the user cannot write keeps
// it in the user's cache folder instead.
struct AppPaths {
    std::filesystem::path app_root;          // APP_ROOT: holds assets/ and web/
    std::filesystem::path application_root;  // APPLICATION_ROOT: the executable's folder
    std::filesystem::path cache_root;        // CACHE_ROOT: where downloads are kept
    CacheLocation cache_location = CacheLocation::BesideExecutable;
    // The folders tried for the cache, in order of preference.
    std::vector<std::filesystem::path> cache_candidates;
};

inline constexpr const char* CACHE_FOLDER_NAME = ".cache";

// The real folder of the running executable: symbolic links to it (a launcher in /usr/bin) are
// followed, so the program finds its own files wherever it is started from.
std::filesystem::path executable_folder();

// The user's own cache folder for this program, or nothing when the environment names none:
// $XDG_CACHE_HOME (or ~/.cache) /orvala-sendrin-viewer on Linux, %LOCALAPPDATA%\Orvala Sendrin Viewer
// on Windows.
std::optional<std::filesystem::path> user_cache_folder();

// True when `folder` exists or can be created, and a file can be created in it. Leaves the folder in
// place and no file behind.
bool folder_is_writable(const std::filesystem::path& folder);

// The paths of a program whose executable lies in `folder`: the cache beside it when that can be
// written, otherwise in `user_cache` when given and writable, otherwise beside it for reading only.
AppPaths app_paths_for(const std::filesystem::path& folder,
                       const std::optional<std::filesystem::path>& user_cache = std::nullopt);

// The paths of this process, chosen once at start.
AppPaths app_paths();

}  // namespace viewer
