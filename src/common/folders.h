#pragma once

#include <filesystem>

namespace viewer {

// Creates `folder` with every missing parent; nothing to do when it exists. Throws viewer::Error
// "cannot create the folder '<folder>': <reason>".
void create_folders(const std::filesystem::path& folder);

}  // namespace viewer
