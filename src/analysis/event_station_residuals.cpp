/*
 * Splits the misfit between observed and predicted ground motion into an overall offset, a term
 * per event, a term per station and a remainder. Usable records become rows with a log10 residual,
 * events and stations get dense indices, and the fit works on those indices. With too few
 * well-recorded events the result carries a message instead of rows and terms. Otherwise the
 * fitted terms are written back to the rows, and the events and stations with enough records are
 * listed in sorted order.
 */
#include "analysis/event_station_residuals.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace analysis {
namespace {

std::string count_text(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string terms_shortfall_message(std::size_t qualifying_events, std::size_t cached_events) {
    return "Event and station terms need " + std::to_string(MIN_TERM_EVENTS) +
           " events recorded by at least " + std::to_string(MIN_STATIONS_PER_EVENT) +
           " stations; the cache holds " + count_text(qualifying_events, "such event", "such events") + " (" +
           count_text(cached_events, "whole event", "whole events") + " cached).";
}

AcrossEventTerms across_event_terms(const IndexedMeasure& indexed, const GmmChoices& choices) {
    AcrossEventTerms terms;
    terms.choices = choices;
    terms.cached_events = indexed.whole_events;

    std::map<std::string, std::size_t> event_index;
    std::map<std::string, std::size_t> station_index;
    std::vector<const IndexedRecord*> used;
    for (const IndexedRecord& record : indexed.records) {
        // A record needs both horizontal components and a finite distance; otherwise it is left
        // out of the rows and all counts.
        if (!record.ew || !record.ns || !std::isfinite(record.hypocentral_distance_km)) continue;
        const std::optional<double> observed = observed_from_horizontals(*record.ew, *record.ns);
        if (!observed) continue;
        const ground_motion::GmmPrediction prediction = gmm_median_prediction(
            choices.measure, choices.site, record.magnitude, record.depth_km, record.hypocentral_distance_km);
        const ground_motion::GmmResidual residual = ground_motion::gmm_residual(*observed, prediction);
        // One infinite or NaN residual would spread through the whole fit.
        if (!std::isfinite(residual.log10)) continue;
        ResidualRow row;
        row.event = record.event;
        row.origin_time = record.origin_time;
        row.station = record.station;
        row.magnitude = record.magnitude;
        row.depth_km = record.depth_km;
        row.distance_km = record.hypocentral_distance_km;
        row.observed = *observed;
        row.median = prediction.median();
        row.residual = residual.log10;
        terms.rows.push_back(std::move(row));
        // Points into indexed.records, which must stay unchanged until the event terms are built
        // below.
        used.push_back(&record);
        // The 0 is a placeholder, and emplace ignores names already present; the real indices
        // follow once all names are known.
        event_index.emplace(record.event, 0);
        station_index.emplace(record.station, 0);
    }
    std::size_t next = 0;
    // The map iterates in name order, so the indices run from 0 without gaps and do not depend on
    // the order of the records.
    for (auto& [name, index] : event_index) index = next++;
    next = 0;
    for (auto& [name, index] : station_index) index = next++;
    terms.station_count = station_index.size();

    std::vector<std::size_t> stations_of_event(event_index.size(), 0);
    std::vector<std::size_t> events_of_station(station_index.size(), 0);
    std::vector<ground_motion::ResidualRecord> records;
    records.reserve(terms.rows.size());
    for (const ResidualRow& row : terms.rows) {
        const std::size_t e = event_index.at(row.event);
        const std::size_t s = station_index.at(row.station);
        // Counts rows, which equals the number of stations as long as the index holds one record
        // per event and station.
        ++stations_of_event[e];
        ++events_of_station[s];
        records.push_back({e, s, row.residual});
    }
    terms.qualifying_events =
        static_cast<std::size_t>(std::count_if(stations_of_event.begin(), stations_of_event.end(),
                                               [](std::size_t n) { return n >= MIN_STATIONS_PER_EVENT; }));
    // On this early return the counts and the message remain, while the rows are emptied and the
    // fit's values are never set.
    if (terms.qualifying_events < MIN_TERM_EVENTS) {
        terms.shortfall = terms_shortfall_message(terms.qualifying_events, terms.cached_events);
        terms.rows.clear();
        return terms;
    }

    // Every row enters the fit, including those of events and stations below the minimum counts;
    // the minimums only decide which terms are listed afterwards.
    const ground_motion::EventStationFit fit =
        ground_motion::fit_event_station_terms(records, event_index.size(), station_index.size());
    terms.c = fit.c;
    terms.tau = fit.tau;
    terms.phi_s2s = fit.phi_s2s;
    terms.phi_0 = fit.phi_0;
    for (ResidualRow& row : terms.rows) {
        row.event_term = fit.event_terms[event_index.at(row.event)].value;
        row.station_term = fit.station_terms[station_index.at(row.station)].value;
        // What the offset and both terms leave unexplained: a residual of 0.30 with c 0.05, event
        // term 0.10 and station term 0.08 leaves 0.07.
        row.within = row.residual - fit.c - row.event_term - row.station_term;
    }
    for (std::size_t k = 0; k < used.size(); ++k) {
        const IndexedRecord& record = *used[k];
        const std::size_t e = event_index.at(record.event);
        if (stations_of_event[e] < MIN_STATIONS_PER_EVENT) continue;
        // Compares with the last listed event only, so an event is listed once provided its
        // records stand next to each other in the index.
        if (!terms.event_terms.empty() && terms.event_terms.back().name == record.event) continue;
        terms.event_terms.push_back(
            {record.event, record.origin_time, record.magnitude, stations_of_event[e], fit.event_terms[e]});
    }
    for (const auto& [name, s] : station_index) {
        if (events_of_station[s] < MIN_EVENTS_PER_STATION) continue;
        // A station has no origin time or magnitude of its own, so those fields are left empty and
        // zero.
        terms.station_terms.push_back({name, {}, 0.0, events_of_station[s], fit.station_terms[s]});
    }
    std::sort(terms.event_terms.begin(), terms.event_terms.end(),
              [](const TermRow& a, const TermRow& b) { return a.origin_time < b.origin_time; });
    // The terms arrive in name order from the map, and the stable sort keeps that order among
    // equal values.
    std::stable_sort(terms.station_terms.begin(), terms.station_terms.end(),
                     [](const TermRow& a, const TermRow& b) { return a.term.value < b.term.value; });
    return terms;
}

// The temporary index lives until the inner call returns, which is long enough for the record
// pointers kept there.
AcrossEventTerms across_event_terms(const std::filesystem::path& cache_root, const GmmChoices& choices) {
    return across_event_terms(indexed_measure_records(cache_root, choices.measure), choices);
}

}  // namespace analysis
