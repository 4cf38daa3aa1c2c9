#pragma once

// The platform half of atomic_file: creating, locking, flushing and renaming files is done with each
// system's own calls (atomic_file_posix.cpp, atomic_file_windows.cpp).

#include <filesystem>
#include <string>

namespace viewer::detail {

// "." + destination file name + "." : the start of every temporary name for that destination.
std::string temporary_name_prefix(const std::filesystem::path& destination);

// Removes `path` when no live writer holds it; true when it was removed.
bool remove_if_abandoned(const std::filesystem::path& path);

}  // namespace viewer::detail
