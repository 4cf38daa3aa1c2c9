#include "web/static_files.h"

#include <algorithm>
#include <system_error>

namespace web {
namespace {

namespace fs = std::filesystem;

// Characters that never occur in the names of the files served and that would let a path change
// meaning: separators of other systems, drive letters, and encodings that survived one decoding.
constexpr std::string_view REFUSED_CHARACTERS{"\\:%\0", 4};

bool is_plain_relative_path(std::string_view relative) {
    if (relative.empty() || relative.front() == '/') return false;
    if (relative.find_first_of(REFUSED_CHARACTERS) != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string_view segment = relative.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

bool is_inside(const fs::path& root, const fs::path& candidate) {
    const auto [root_end, candidate_end] =
        std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return root_end == root.end() && candidate_end != candidate.end();
}

}  // namespace

std::optional<fs::path> resolve_static_file(const fs::path& folder, std::string_view relative) {
    if (!is_plain_relative_path(relative)) return std::nullopt;
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) return std::nullopt;
    const fs::path target = fs::canonical(root / fs::path(std::string(relative)), error);
    if (error || !is_inside(root, target)) return std::nullopt;
    if (!fs::is_regular_file(target, error) || error) return std::nullopt;
    return target;
}

}  // namespace web
