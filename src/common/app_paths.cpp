/*
 * Decides where the disk cache lives by trying to write there. app_paths_for probes the folder
 * beside the executable first, then the user's cache folder, and falls back to the first one for
 * reading only. The probe creates a real file, since that shows more than permission bits do.
 */
#include "common/app_paths.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <system_error>

namespace viewer {

namespace {

// A file name no other process or thread picks at the same moment.
std::string probe_file_name() {
    // The counter keeps names apart when two threads read the same clock value.
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return ".write-probe-" + std::to_string(now) + "-" + std::to_string(counter++);
}

}  // namespace

bool folder_is_writable(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return false;

    const auto probe = folder / probe_file_name();
    bool written = false;
    {
        std::ofstream stream(probe, std::ios::binary | std::ios::trunc);
        // Without the flush the byte could stay in the stream's buffer and a full disk would go
        // unnoticed.
        written = stream.is_open() && static_cast<bool>(stream << 'x') && static_cast<bool>(stream.flush());
    }
    // The stream is closed by the end of its block, because Windows does not remove a file that is
    // still open this way.
    std::filesystem::remove(probe, error);
    return written;
}

AppPaths app_paths_for(const std::filesystem::path& folder,
                       const std::optional<std::filesystem::path>& user_cache) {
    AppPaths paths{folder, folder, folder / CACHE_FOLDER_NAME, CacheLocation::BesideExecutable, {}};
    // The candidates list what could be tried, whichever folder is chosen in the end.
    paths.cache_candidates.push_back(paths.cache_root);
    if (user_cache) paths.cache_candidates.push_back(*user_cache);

    if (folder_is_writable(paths.cache_root)) return paths;
    if (user_cache && folder_is_writable(*user_cache)) {
        paths.cache_root = *user_cache;
        paths.cache_location = CacheLocation::UserCacheFolder;
        return paths;
    }
    // Nothing can be written: whatever an earlier run left beside the executable can still be read.
    paths.cache_location = CacheLocation::NotWritable;
    return paths;
}

AppPaths app_paths() { return app_paths_for(executable_folder(), user_cache_folder()); }

}  // namespace viewer
