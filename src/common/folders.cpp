#include "common/folders.h"

#include <iostream>
#include <string>
#include <system_error>

#include "common/error.h"
#include "common/system_message.h"

namespace viewer {

void create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Error("cannot create the folder '" + folder.string() + "': " + system_message(error));
}

namespace {

constexpr const char* MOVED_ASIDE_ENDING = ".moved-aside";
// Names tried before giving up; each one taken means an earlier folder moved aside from the same name.
constexpr int MOVED_ASIDE_ATTEMPTS = 1000;

}  // namespace

std::optional<std::filesystem::path> move_folder_aside(const std::filesystem::path& destination) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(destination, error))) return std::nullopt;
    const fs::path base = destination.native() + fs::path(MOVED_ASIDE_ENDING).native();
    for (int attempt = 1; attempt <= MOVED_ASIDE_ATTEMPTS; ++attempt) {
        fs::path aside = base;
        if (attempt > 1) aside += fs::path(std::string(1, '-').append(std::to_string(attempt)));
        // A rename onto an empty folder would replace it: only a name nothing holds is taken.
        if (fs::exists(fs::symlink_status(aside, error))) continue;
        fs::rename(destination, aside, error);
        if (error) {
            throw Error("cannot move the folder '" + destination.string() +
                        "' out of the way of a file: " + system_message(error));
        }
        std::cerr << "moved the folder '" << destination.string() << "', which held the name of a file, to '"
                  << aside.string() << "'" << std::endl;
        return aside;
    }
    throw Error("cannot move the folder '" + destination.string() +
                "' out of the way of a file: every name "
                "beside it is taken");
}

}  // namespace viewer
