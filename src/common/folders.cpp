#include "common/folders.h"

#include <system_error>

#include "common/error.h"
#include "common/system_message.h"

namespace viewer {

void create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw Error("cannot create the folder '" + folder.string() + "': " + system_message(error));
}

}  // namespace viewer
