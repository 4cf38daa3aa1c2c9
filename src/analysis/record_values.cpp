/*
 * Reduces a loaded event to one set of numbers per station: distances, component values for each
 * model measure, and smoothed Fourier components. Stations, their records and the results are
 * matched by position, so event.records needs an entry for each station, in the same order.
 */
#include "analysis/record_values.h"

#include "analysis/gmm_comparison.h"
#include "common/error.h"

namespace analysis {

EventValues event_values(const data_service::Event& event) {
    EventValues values;
    values.name = event.name;
    values.magnitude = event.magnitude;
    values.depth_km = event.depth_km;
    const std::vector<ground_motion::GmmMeasure> measures = ground_motion::volcanic_gmm_measures();
    values.records.resize(event.stations.size());
    for (std::size_t s = 0; s < event.stations.size(); ++s) {
        RecordValues& record = values.records[s];
        const data_service::Station& station = event.stations[s];
        record.station = station.name;
        record.epicentral_distance_km = station.distance_km;
        record.hypocentral_distance_km =
            ground_motion::hypocentral_distance_km(station.distance_km, event.depth_km);
        for (const ground_motion::GmmMeasure& measure : measures) {
            MeasureValues measured{measure, {}};
            // A measure without components still gets an entry, holding three empty values, so a
            // given position in record.measures means the same measure for every station.
            if (const auto components = gmm_component_values(event, s, measure)) {
                for (std::size_t c = 0; c < measured.components.size(); ++c)
                    measured.components[c] = (*components)[c];
            }
            record.measures.push_back(measured);
        }
        const auto& rows = event.records[s];
        // Only viewer::Error is absorbed, and only for this station; another exception type would
        // end the whole event's computation.
        try {
            record.hv = ground_motion::smoothed_components(rows[0], rows[1], rows[2], station.dt_s);
        } catch (const viewer::Error&) {
            // A record whose sampling interval is unusable has no spectrum; its other values stand.
            record.hv = {};
        }
    }
    return values;
}

}  // namespace analysis
