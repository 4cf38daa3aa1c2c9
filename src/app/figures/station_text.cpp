/*
 * Writes a station's and an event's key figures as display text. station_text() separates its
 * lines with newline characters, while export_text() builds markup with bold labels and <br>
 * breaks. Both leave number formatting to the viewer's helpers, and the helpers here only assemble
 * strings.
 */
#include "app/figures/dashboard_figures.h"
#include "common/event_id.h"
#include "common/number_format.h"

namespace app {
namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the searched
    // words is not replaced again. The searched text must not be empty, since an empty one matches
    // at every position and the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string metric_line(const char* label, const data_service::StationMetric& metric) {
    return std::string(label) + viewer::format_fixed(metric.value, 4) + " g - " + metric.component;
}

// 2024-05-20_18-10-00_UTC reads "2024-05-20 - 18:10:00 UTC"; any other name stays as it is.
std::string readable_event_time(const std::string& name) {
    // Also keeps the substr calls below to names of the expected layout; a start beyond the end of
    // a short name would throw.
    if (!viewer::is_event_identifier(name)) return name;
    // Characters 0-9 are the date, and 11, 14 and 17 start the hour, minute and second. The
    // separators at 10, 13 and 16 are skipped.
    return name.substr(0, 10) + " - " + name.substr(11, 2) + ":" + name.substr(14, 2) + ":" +
           name.substr(17, 2) + " UTC";
}

}  // namespace

std::string station_text(const data_service::Station& station) {
    return "Epicentral distance: " + viewer::format_fixed(station.distance_km, 1) + " km\n" +
           "Lat/Lon: " + viewer::format_fixed(station.latitude, 3) + ", " +
           viewer::format_fixed(station.longitude, 3) + "\n\n" + metric_line("Max PGA: ", station.pga) +
           "\n" + metric_line("Max Sa(0.3 s): ", station.sa03) + "\n" +
           metric_line("Max Sa(1 s): ", station.sa1);
}

std::string export_text(const data_service::Event& event, const data_service::Station& station) {
    // The export side panel is narrow: the long network names break before their last word.
    std::string source =
        replace_all(event.source, "Rete accelerometrica nazionale", "Rete accelerometrica<br>nazionale");
    source = replace_all(source, "Istituto nazionale di geofisica vulcanologia",
                         "Istituto nazionale di geofisica<br>vulcanologia");
    return "<b>Date:</b> " + readable_event_time(event.name) + "<br><b>Data source:</b><br>" + source +
           "<br><b>Duration Magnitude:</b> " + viewer::format_fixed(event.magnitude, 1) +
           "<br><b>Epicentral distance:</b> " + viewer::format_fixed(station.distance_km, 2) +
           " km<br><b>Depth:</b> " + viewer::format_fixed(event.depth_km, 1) +
           " km<br><b>Soil type (EC8):</b> -";
}

}  // namespace app
