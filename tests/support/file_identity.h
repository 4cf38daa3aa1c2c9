#pragma once

#include <cstdint>
#include <filesystem>

namespace test_support {

// A number that names the file itself rather than its path (inode, or Windows' file index): it stays
// while the file is only written to and changes when another file is renamed over the path. 0 when the
// file cannot be read.
std::uint64_t file_identity(const std::filesystem::path& path);

}  // namespace test_support
