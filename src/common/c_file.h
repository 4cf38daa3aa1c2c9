#pragma once

#include <cstdio>
#include <filesystem>

namespace viewer {

// std::fopen for a path, keeping every character of the name: through the wide-character name on
// Windows, whatever the code page. `mode` is fopen's ("rb", "wb"). Null with errno set on failure.
std::FILE* open_c_file(const std::filesystem::path& path, const char* mode);

}  // namespace viewer
