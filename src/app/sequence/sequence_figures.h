#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/sequence/sequence_events.h"

// The three charts of the sequence view, built from the events that pass the filter (oldest first).
// Every marker carries its event identifier as customdata, which the page script selects on a click.
namespace app {

inline constexpr const char* SEQUENCE_MAP_TITLE = "Epicentres";
inline constexpr const char* SEQUENCE_MAGNITUDE_TITLE = "Magnitude and cumulative number";
inline constexpr const char* SEQUENCE_DEPTH_TITLE = "Depth";
inline constexpr const char* NOT_IN_CATALOGUE = "not in the catalogue yet";
// The page's epicentre red: the time colours end in yellow, so the page's yellow would not stand out.
inline constexpr const char* CURRENT_EVENT_COLOUR = "#dc2626";
inline constexpr const char* CACHED_OUTLINE_COLOUR = "#111827";
inline constexpr const char* TIME_COLOURSCALE = "Viridis";

// Marker diameter in pixels for a duration magnitude (the same on the map and the magnitude chart).
double magnitude_marker_size(const std::optional<double>& magnitude);
// Identifier, date and time, magnitude, depth, and whether the cache holds it, as the hover shows them.
std::string sequence_hover_text(const SequenceEvent& event);

// The time colours' range and the colour bar's dated ticks, over the shown events.
struct TimeColours {
    double low = 0.0;  // days since 1970-01-01
    double high = 1.0;
    std::vector<double> tick_days;
    std::vector<std::string> tick_dates;  // "YYYY-MM-DD"
};
TimeColours time_colours(const std::vector<SequenceEvent>& shown);

nlohmann::json sequence_map_figure(const std::vector<SequenceEvent>& shown, const std::string& current);
nlohmann::json sequence_magnitude_figure(const std::vector<SequenceEvent>& shown, const std::string& current);
nlohmann::json sequence_depth_figure(const std::vector<SequenceEvent>& shown, const std::string& current);

}  // namespace app
