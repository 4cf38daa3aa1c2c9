/*
 * Hands the path's native characters straight to fopen, so no name needs converting.
 */
#include "common/c_file.h"

namespace viewer {

std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace viewer
