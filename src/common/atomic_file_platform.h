#pragma once

// The platform half of atomic_file: creating, locking, flushing and renaming files is done with each
// system's own calls (atomic_file_posix.cpp, atomic_file_windows.cpp).

#include <filesystem>
#include <string>
#include <string_view>

namespace viewer::detail {

// "." + destination file name + "." : the start of every temporary name for that destination. A long
// destination name is cut (on a character boundary) so that the whole temporary name, with its random
// part and `temporary_suffix`, stays within the 255 bytes a file name may have.
std::string temporary_name_prefix(const std::filesystem::path& destination,
                                  std::string_view temporary_suffix);

// Removes `path` when no live writer holds it; true when it was removed.
bool remove_if_abandoned(const std::filesystem::path& path);

}  // namespace viewer::detail
