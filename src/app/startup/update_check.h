#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/build_info.h"
#include "data_service/time_limit.h"

namespace app {

// Each step of the manifest request (connecting, every wait for data) may take this long.
inline constexpr long MANIFEST_TIMEOUT_SECONDS = 5;

// A published release as its manifest announces it.
struct ViewerRelease {
    viewer::LocalDateTime built_on;
    std::string version;
    bool operator==(const ViewerRelease&) const = default;
};

// The whole numbers a version text contains, left to right ("1.01 beta 2" gives 1, 1, 2); a text
// without digits gives the single number 0. A run too long for 64 bits counts as the largest value.
std::vector<std::uint64_t> version_numbers(std::string_view version);

// "day/month/year hour:minute": day and month with or without a leading zero, a four-digit year, one
// or more blanks, hour and minute with or without a leading zero, nothing else; the date must exist.
std::optional<viewer::LocalDateTime> parse_build_datetime(std::string_view text);

// The release a manifest body announces (UTF-8 JSON object, optional byte-order mark, string
// "built_on", "version" as text or any other JSON value in its shortest text); nothing when the body
// does not hold one.
std::optional<ViewerRelease> parse_viewer_manifest(std::string_view body);

// True when `release` is newer than this program: the build date-time decides, the version numbers
// only on equal date-times.
bool is_newer_release(const ViewerRelease& release);

// Fetches and reads the release manifest, within `limit` (the start's); nothing on any failure.
std::optional<ViewerRelease> remote_viewer_release(const data_service::TimeLimit& limit = {});

// Whether a newer release has been published. Never fails: every failure means no update.
bool online_update_available(const data_service::TimeLimit& limit = {}) noexcept;

}  // namespace app
