#pragma once

#include <filesystem>
#include <string_view>

namespace viewer {

// Writes `bytes` to a uniquely named temporary file in the destination's folder (its name ending in
// `temporary_suffix`), then renames it over `destination` in one step, so readers see the old file or
// the new one, whole, and never a partial one. The temporary file is removed on every failure. The
// destination's folder must exist.
void write_file_atomically(const std::filesystem::path& destination, std::string_view bytes,
                           std::string_view temporary_suffix = ".part");

}  // namespace viewer
