#pragma once

#include <string_view>

namespace viewer {

// A date and time of day to the minute, without time zone.
struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    auto operator<=>(const LocalDateTime&) const = default;
};

inline constexpr LocalDateTime LOCAL_BUILD_DATETIME{2026, 10, 9, 9, 52};
inline constexpr std::string_view LOCAL_VERSION = "1.01";
inline constexpr std::string_view APP_TITLE = "Orvala Sendrin Seismic Viewer";

}  // namespace viewer
