#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/controls/chart_controls.h"
#include "app/selection/event_cache.h"
#include "data_service/event.h"
#include "ground_motion/rotated_spectra.h"

// The pieces of the dashboard that follow the active event and station: map, records, spectra, Husid
// plot and the station and export texts. Every figure is built anew on each call and kept nowhere.
namespace app {

using Json = nlohmann::json;

struct MapView {
    double lat = 0.0;
    double lon = 0.0;
    double zoom = 0.0;
};

// Centre and zoom that frame the epicentre and every station.
MapView fitted_map_view(const data_service::Event& event);

// The largest values that scale the charts, from the full-resolution arrays; a value that is not
// positive (or not a number) is replaced by 1.0 so that a range never collapses.
struct ChartPeaks {
    double selected_record = 1.0;
    double reference_record = 1.0;
    double reference_spectrum = 1.0;
};

// The station that the reference scale refers to: the first loaded station named by the event's
// largest PGA, otherwise the selected one.
std::size_t reference_station_index(const data_service::Event& event, std::size_t selected);
ChartPeaks chart_peaks(const data_service::Event& event, std::size_t selected, std::size_t reference);

Json map_figure(const data_service::Event& event, std::size_t selected, const std::string& star_data_uri);
// The y axis of a record chart: the range −peak to +peak with three ticks, at −peak, 0 and +peak, labelled
// to two significant digits (a peak that is not a positive number keeps the library's ticks).
Json record_y_axis(double peak);
// A record chart of one component. `values` are the selected station's three rows in `quantity`
// (null: its accelerations); the peaks are those of the same quantity.
Json record_figure(const data_service::Event& event, std::size_t selected, std::size_t component,
                   const std::string& reference_name, const ChartPeaks& peaks,
                   analysis::Quantity quantity = analysis::Quantity::Acceleration,
                   const data_service::ComponentRows* values = nullptr);

// Spectra computed from the record at one damping ratio, at the station's file periods.
struct ComputedSpectra {
    int damping_percent = 5;
    const data_service::ComponentRows* rows = nullptr;
    std::string processing;  // how the record was processed ("band-pass …"); empty when as published
};
// Rotated spectra drawn over the horizontal components.
struct RotatedCurves {
    analysis::HorizontalMeasure measure = analysis::HorizontalMeasure::RotD50;
    int damping_percent = 5;
    const ground_motion::RotatedSpectra* spectra = nullptr;
};
// The spectra chart: the file's spectra, or `computed` ones; the computed 5 % curves of the published
// record are drawn over the file's, with how far apart they are; `rotated` curves over all of them.
Json spectra_figure(const data_service::Event& event, std::size_t selected, const std::string& reference_name,
                    const ChartPeaks& peaks, const std::string& export_info,
                    const std::optional<ComputedSpectra>& computed = std::nullopt,
                    const std::optional<RotatedCurves>& rotated = std::nullopt);
// Largest difference between computed and file spectra of a station, in percent of the file's peak per
// component, the largest over the three components.
double spectra_difference_percent(const data_service::ComponentRows& file,
                                  const data_service::ComponentRows& computed);
// The Husid chart of the selected station's accelerations, or of `accelerations` (processed ones).
Json husid_figure(const data_service::Event& event, std::size_t selected,
                  const data_service::ComponentRows* accelerations = nullptr);

// Names `applied`, the processing of the record a figure was drawn from, under the figure's title, with
// room made for it; a figure of the record as published is left as it is.
void name_processing(Json& figure, const analysis::Processing& applied);

std::string station_text(const data_service::Station& station);
// Event and station summary beside an exported spectra image (HTML).
std::string export_text(const data_service::Event& event, const data_service::Station& station);

// The eight outputs: map, records EW, NS, UD, spectra, Husid, station text, export text. Without an
// event or a station index, the empty charts, "—" and an empty export text.
std::vector<Json> dashboard_outputs(const data_service::Event* event, std::optional<long long> station_index,
                                    const std::string& star_data_uri);
// The same with the chart controls' choices; derived quantities are taken from the station analyses.
std::vector<Json> dashboard_outputs(const EventPtr& event, std::optional<long long> station_index,
                                    const std::string& star_data_uri, const analysis::ChartChoices& choices);
// The binding's work: looks the active event up in the memory cache (a use of it) and builds the outputs.
std::vector<Json> update_dashboard(const Json& event_name, const Json& station_index,
                                   const std::string& star_data_uri,
                                   const analysis::ChartChoices& choices = {});

// The selected station after clamping an index to the event's stations.
std::size_t clamp_station(const data_service::Event& event, long long station_index);

// Reading the page's values: an identifier is a non-empty text; a station index is a whole number,
// sent as a number or as its text. Anything else counts as empty.
std::optional<std::string> event_name_value(const Json& value);
std::optional<long long> station_index_value(const Json& value);

}  // namespace app
