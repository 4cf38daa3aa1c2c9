#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data_service/catalogue_event_rows.h"

// The events of the sequence view: every event of the event list and of the catalogue workbook, with
// what the workbook says about it and whether the disk cache holds it, and the view's filter.
namespace app {

struct SequenceEvent {
    std::string name;           // the event identifier
    std::string time_text;      // "YYYY-MM-DD hh:mm:ss" (UTC), as the charts' date axes read it
    double origin_days = 0.0;   // days since 1970-01-01 00:00 UTC, for the time colours
    bool in_catalogue = false;  // the workbook has the event's sheet
    bool cached = false;        // the disk cache can show it offline
    bool listed = false;        // the event list offers it
    std::optional<double> magnitude;
    std::optional<double> depth_km;
    std::optional<double> latitude;
    std::optional<double> longitude;

    bool has_epicentre() const { return latitude && longitude; }
};

// What the card is built from: the event list, the workbook's rows and the cached events.
struct SequenceSource {
    std::vector<std::string> listed_events;  // the event list, newest first
    std::vector<data_service::CatalogueEventRow> catalogue;
    std::set<std::string> cached_events;
    // Online every workbook event is shown; offline only those that the cache can show.
    bool online = false;
};

// The events oldest first; names that are not event identifiers are left out.
std::vector<SequenceEvent> sequence_events(const SequenceSource& source);

// A time window in whole UTC days (both ends included) and a minimum magnitude; each part may be absent.
// An event without a magnitude (not in the catalogue yet) is left out once a minimum is set.
struct SequenceFilter {
    std::optional<std::string> since;  // "YYYY-MM-DD"
    std::optional<std::string> until;  // "YYYY-MM-DD"
    std::optional<double> min_magnitude;

    bool passes(const SequenceEvent& event) const;
};

// The page's filter store, {since, until, min_magnitude}; anything that is not a calendar date or a
// finite number counts as absent.
SequenceFilter sequence_filter_from_json(const nlohmann::json& data);

}  // namespace app
