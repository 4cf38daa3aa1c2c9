/*
 * Rewrites an event identifier as a time by cutting at fixed positions, which is why the
 * identifier check comes first.
 */
#include "analysis/station_hv_record.h"

#include "common/event_id.h"

namespace analysis {

std::string origin_time_of(const std::string& event_id) {
    if (!viewer::is_event_identifier(event_id)) return event_id;
    // YYYY-MM-DD_hh-mm-ss_UTC → YYYY-MM-DDThh:mm:ssZ
    return event_id.substr(0, 10) + "T" + event_id.substr(11, 2) + ":" + event_id.substr(14, 2) + ":" +
           event_id.substr(17, 2) + "Z";
}

}  // namespace analysis
