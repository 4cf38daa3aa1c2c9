/*
 * Builds the plain texts shown for a loaded event: one about the catalogue, one about the event
 * itself, with line breaks as their only layout. Both depend on their arguments alone, and the
 * current day is read separately and passed in as text. Numbers get a fixed count of decimals, and
 * those that may be missing go through a helper that puts a dash in their place.
 */
#include <cmath>
#include <ctime>

#include "app/selection/select_event.h"
#include "common/local_time.h"
#include "common/number_format.h"

namespace app {
namespace {

constexpr const char* ABSENT = "\u2014";
constexpr int MAGNITUDE_DECIMALS = 1;
constexpr int DEPTH_DECIMALS = 1;
constexpr int COORDINATE_DECIMALS = 4;
constexpr int MAXIMUM_DECIMALS = 4;

// NaN and both infinities count as absent and give the dash; zero is a real value and is
// formatted.
std::string fixed_or_absent(double value, int decimals) {
    return std::isfinite(value) ? viewer::format_fixed(value, decimals) : ABSENT;
}

// Two lines: the value, then where it was recorded. A sheet without any such value has no maximum.
std::string maximum_lines(const char* label, const data_service::EventMaximum& maximum) {
    // A value of 0.1234 at station S1 on component X gives "Max PGA: 0.1234 g", then "S1 - X" on
    // the next line.
    return std::string(label) + fixed_or_absent(maximum.value, MAXIMUM_DECIMALS) + " g\n" + maximum.station +
           " - " + maximum.component;
}

}  // namespace

std::string catalogue_text(const data_service::Event& event, const std::string& today) {
    return "Number of events recorded and with data available as of " + today + ": " +
           std::to_string(event.catalogue_event_count) +
           "\n\nMaximum magnitude: " + fixed_or_absent(event.catalogue_max_magnitude, MAGNITUDE_DECIMALS) +
           "\nDate: " + event.catalogue_max_date;
}

std::string event_text(const data_service::Event& event) {
    return "Data source:\n" + event.source +
           "\nMagnitude: " + viewer::format_fixed(event.magnitude, MAGNITUDE_DECIMALS) +
           "\nDepth: " + viewer::format_fixed(event.depth_km, DEPTH_DECIMALS) + " km\nEpicentre Lat/Lon:\n" +
           viewer::format_fixed(event.latitude, COORDINATE_DECIMALS) + ", " +
           viewer::format_fixed(event.longitude, COORDINATE_DECIMALS) +
           "\nRecording stations: " + std::to_string(event.stations.size()) + "\n\n" +
           maximum_lines("Max PGA: ", event.max_pga) + "\n" +
           maximum_lines("Max Sa(0.3 s): ", event.max_sa03) + "\n" +
           maximum_lines("Max Sa(1 s): ", event.max_sa1);
}

std::string local_date_today() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = viewer::local_time(now);
    // A four-digit year, two-digit month and day and two dashes take 10 characters, 11 with the
    // terminator, so 16 bytes are enough.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace app
