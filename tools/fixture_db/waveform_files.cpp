/*
 * Turns a synthetic record in g into the text files of one of two networks, built in memory as
 * name and content pairs. The network of the event selects the branch: raw integer counts with one
 * file per channel, or a single table in cm/s^2 with a time column. The index file follows the
 * same split and is made from the event's stations, with peaks taken from a parallel list of
 * values.
 */
#include "waveform_files.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "text_tables.h"

namespace fixture {

namespace {

// A 20-bit digitiser at 2 g full scale, with the small offset real recorders show.
constexpr double COUNTS_PER_G = 262144.0;
// Added after rounding, so zero acceleration is written as 37 and a reader has to remove the
// baseline.
constexpr long DIGITISER_OFFSET_COUNTS = 37;
// Indexed by component, so the order must stay that of the record: EW, NS, UD.
constexpr const char* CHANNELS[COMPONENT_COUNT] = {"HNE", "HNN", "HNZ"};

std::string origin_text(const OriginTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::string raw_channel(const EventPlan& event, const StationPlan& station, const Record& record,
                        std::size_t c) {
    std::string text;
    // An estimate only: -1 g gives "-262107" and a newline, 8 characters. Longer text merely
    // reallocates.
    text.reserve(200 + record.samples() * 9);
    text += "# network: RAN\n# station: " + station.code + "\n# channel: " + CHANNELS[c] +
            "\n# event: " + event.identifier + "\n# start: " + origin_text(event.origin) +
            "\n# sampling interval (s): " + shortest_text(record.dt_s) + "\n# units: counts, " +
            shortest_text(COUNTS_PER_G) + " counts per g, uncorrected\n";
    char buffer[24];
    for (const double value : record.components[c]) {
        // For example 0.01 g is 2621.44 counts, rounded to 2621 and written as 2658.
        const long counts = std::lround(value * COUNTS_PER_G) + DIGITISER_OFFSET_COUNTS;
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, counts);
        text.append(buffer, written.ptr);
        text += '\n';
    }
    return text;
}

}  // namespace

// Any network other than Ran gets the INGV folder, the same two-way split as in the functions
// below.
const char* waveform_folder_name(Network network) {
    return network == Network::Ran ? "RAN_unprocessed_waveforms" : "INGV_processed_waveforms";
}

std::vector<NamedFile> station_waveform_files(const EventPlan& event, const StationPlan& station,
                                              const Record& record) {
    std::vector<NamedFile> files;
    if (event.network == Network::Ran) {
        for (std::size_t c = 0; c < COMPONENT_COUNT; ++c) {
            files.emplace_back(station.code + "_" + CHANNELS[c] + ".asc",
                               raw_channel(event, station, record, c));
        }
    } else {
        std::vector<double> time(record.samples());
        // Multiplying the index, rather than adding dt_s repeatedly, keeps rounding errors from
        // accumulating along the record.
        for (std::size_t k = 0; k < time.size(); ++k) time[k] = static_cast<double>(k) * record.dt_s;
        std::array<std::vector<double>, COMPONENT_COUNT> cm_s2;
        for (std::size_t c = 0; c < COMPONENT_COUNT; ++c) {
            // Scaled in a copy because write_table also rewrites the arrays it is given; the
            // caller's record stays in g at full precision.
            cm_s2[c] = record.components[c];
            for (double& value : cm_s2[c]) value *= CM_S2_PER_G;
        }
        // The order must match the column names in the table's comment line.
        std::vector<double>* columns[] = {&time, &cm_s2[0], &cm_s2[1], &cm_s2[2]};
        files.emplace_back(
            station.code + "_processed.txt",
            write_table("time (s), EW, NS, UD acceleration (cm/s^2), baseline-corrected and band-pass "
                        "filtered; station " +
                            station.code + ", event " + event.identifier,
                        columns));
    }
    return files;
}

// For INGV, values[s] belongs to event.stations[s], so values needs an entry for every station, in
// the same order; the RAN list does not read it.
NamedFile waveform_index_file(const EventPlan& event, const std::vector<StationValues>& values) {
    std::string text;
    if (event.network == Network::Ran) {
        text = "station,latitude,longitude,sampling_interval_s,channels\n";
        for (const StationPlan& station : event.stations) {
            // The channel names are separated by blanks so that they remain one CSV field.
            text += station.code + "," + shortest_text(station.latitude) + "," +
                    shortest_text(station.longitude) + "," + shortest_text(station.dt_s) + ",HNE HNN HNZ\n";
        }
        return {"stations.csv", text};
    }
    text = "station,epicentral_distance_km,pga_ew_cm_s2,pga_ns_cm_s2,pga_ud_cm_s2\n";
    for (std::size_t s = 0; s < event.stations.size(); ++s) {
        text += event.stations[s].code;
        text += ',';
        text += shortest_text(event.stations[s].distance_km);
        for (const double pga : values[s].pga_g) {
            text += ',';
            text += shortest_text(pga * CM_S2_PER_G);
        }
        text += "\n";
    }
    return {"peak_values.csv", text};
}

}  // namespace fixture
