/*
 * Turns the active event and the selected station into the card's chart and summary line. The
 * binding's handler looks the event up, site_response_outputs checks the inputs and turns failures
 * into a message, and station_site_response gathers the station's cached records and has the
 * response computed from them.
 */
#include "app/site_response/site_response_card.h"

#include <algorithm>
#include <exception>

#include "analysis/parameter_index.h"
#include "app/figures/dashboard_figures.h"

namespace app {
namespace {

constexpr const char* UNAVAILABLE_PREFIX = "The site response cannot be computed: ";

}  // namespace

// `selected` must index both event.stations and event.records; at() throws when it is out of
// range, which site_response_outputs catches.
analysis::SiteResponse station_site_response(const std::filesystem::path& cache_root,
                                             const data_service::Event& event, std::size_t selected) {
    const data_service::Station& station = event.stations.at(selected);
    std::vector<analysis::StationHvRecord> records = analysis::station_hv_records(cache_root, station.name);
    const bool cached = std::any_of(records.begin(), records.end(), [&](const analysis::StationHvRecord& r) {
        return r.event_id == event.name;
    });
    // With the event already among the records, only its identifier goes along, and the smoothing
    // below is skipped.
    if (cached)
        return analysis::site_response(station.name, records, analysis::StationHvRecord{event.name, {}, {}});
    // The current event is not (yet) a whole cached one: its curve is drawn from the record in memory.
    const data_service::ComponentRows& record = event.records.at(selected);
    // The curve from memory is passed beside `records`, not appended to it, so the list still
    // holds cached events alone.
    analysis::StationHvRecord current{
        event.name, analysis::origin_time_of(event.name),
        ground_motion::smoothed_components(record[0], record[1], record[2], station.dt_s)};
    return analysis::site_response(station.name, records, current);
}

std::vector<web::Update> site_response_outputs(const std::filesystem::path& cache_root,
                                               const data_service::Event* event,
                                               const nlohmann::json& station_index) {
    const std::optional<long long> index = station_index_value(station_index);
    // The check for stations has to precede clamp_station, since an empty list has no valid index
    // to clamp to. The empty summary clears the old text.
    if (!event || event->stations.empty() || !index) return {blank_site_response_figure(), ""};
    // Never an HTTP error: the chart of the station before must not stay on screen beside another.
    try {
        const analysis::SiteResponse response =
            station_site_response(cache_root, *event, clamp_station(*event, *index));
        // The order follows binding.outputs: the figure first, then the summary.
        return {site_response_figure(response), analysis::site_response_summary(response)};
    } catch (const std::exception& error) {
        return {blank_site_response_figure(), std::string(UNAVAILABLE_PREFIX) + error.what()};
    }
}

void register_site_response_card(web::Dashboard& dashboard, const std::filesystem::path& cache_root) {
    web::Binding binding;
    binding.name = "update_site_response";
    binding.outputs = {{"site-response-plot", "figure"}, {"site-response-summary", "children"}};
    binding.inputs = {{"active-event", "data"}, {"station-dropdown", "value"}};
    binding.run_at_load = web::RunAtLoad::No;
    // The path is captured by copy because the handler outlives this call. The positions 0 and 1
    // follow the order of binding.inputs, and a null event ends in the blank chart.
    binding.handler = [cache_root](const web::CallContext& context) {
        // Held for the whole call: another request may evict the event meanwhile.
        const EventPtr event = event_from_cache(event_name_value(context.inputs.at(0)));
        return site_response_outputs(cache_root, event.get(), context.inputs.at(1));
    };
    dashboard.add_binding(std::move(binding));
}

}  // namespace app
