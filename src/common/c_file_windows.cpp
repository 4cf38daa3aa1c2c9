#include <cstdio>
#include <string>

#include "common/c_file.h"

namespace viewer {

std::FILE* open_c_file(const std::filesystem::path& path, const char* mode) {
    // The mode is ASCII, so a byte-wise widening is exact.
    const std::string narrow(mode);
    const std::wstring wide_mode(narrow.begin(), narrow.end());
    return ::_wfopen(path.c_str(), wide_mode.c_str());
}

}  // namespace viewer
