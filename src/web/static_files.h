#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace web {

// The regular file that `relative` (the percent-decoded URL path below a mount point) names inside
// `folder`; none when the path is malformed (empty, absolute, with empty, "." or ".." segments, with
// backslashes, colons, NULs or leftover percent signs), when it resolves outside the folder (also
// through symbolic links), or when it names no regular file.
std::optional<std::filesystem::path> resolve_static_file(const std::filesystem::path& folder,
                                                         std::string_view relative);

}  // namespace web
