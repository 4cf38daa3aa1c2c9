#pragma once

#include <filesystem>
#include <optional>

namespace viewer {

// Creates `folder` with every missing parent; nothing to do when it exists. Throws viewer::Error
// "cannot create the folder '<folder>': <reason>".
void create_folders(const std::filesystem::path& folder);

// Clears the name `destination` for a file when a folder holds it (left by another program or an older
// version): the folder is renamed, with all it holds, to the first free name of "<name>.moved-aside",
// "<name>.moved-aside-2", … beside it, and standard error says so. Returns the folder's new path; none
// when the name is free or taken by anything but a folder. Throws viewer::Error when the folder cannot
// be moved.
std::optional<std::filesystem::path> move_folder_aside(const std::filesystem::path& destination);

}  // namespace viewer
