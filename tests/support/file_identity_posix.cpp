#include <sys/stat.h>

#include "support/file_identity.h"

namespace test_support {

std::uint64_t file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_ino);
}

}  // namespace test_support
