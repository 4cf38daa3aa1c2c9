/*
 * Finds the executable's folder through the proc file system and the user's cache folder through
 * environment variables. A missing executable path is an error, while a missing cache folder is an
 * ordinary empty result that the caller handles.
 */
#include <cstdlib>
#include <string>
#include <system_error>

#include "common/app_paths.h"
#include "common/error.h"

namespace viewer {

namespace {

constexpr const char* USER_CACHE_FOLDER_NAME = "orvala-sendrin-viewer";

std::optional<std::filesystem::path> absolute_path_from_environment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so it cannot produce a path relative to the current
    // folder.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;  // relative values are to be ignored
    return path;
}

}  // namespace

std::filesystem::path executable_folder() {
    // /proc/self/exe names the executable itself, whatever symbolic link it was started through.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw viewer::Error("Cannot find the folder of the running program: " + error.message() + ".");
    }
    return executable.parent_path();
}

std::optional<std::filesystem::path> user_cache_folder() {
    // An unset, empty or relative value falls through to HOME; for example "cache" is ignored,
    // while "/var/tmp/me" is used.
    if (auto cache_home = absolute_path_from_environment("XDG_CACHE_HOME")) {
        return *cache_home / USER_CACHE_FOLDER_NAME;
    }
    if (auto home = absolute_path_from_environment("HOME")) {
        return *home / ".cache" / USER_CACHE_FOLDER_NAME;
    }
    return std::nullopt;
}

}  // namespace viewer
