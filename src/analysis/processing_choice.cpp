/*
 * Decides, station by station, whether a kept band-pass can be used, and words the outcome for
 * headings and messages. The refusal text asks the same function that picks the filter, so for the
 * same station the two agree.
 */
#include "analysis/processing_choice.h"

#include "common/number_format.h"

namespace analysis {

std::string processing_band_text(const ground_motion::BandPass& filter) {
    return "band-pass " + viewer::format_general(filter.low_hz) + "\u2013" +
           viewer::format_general(filter.high_hz) + " Hz";
}

std::string processing_label(const ground_motion::BandPass& filter) {
    return processing_band_text(filter) + ", order " + std::to_string(filter.order) + " each way";
}

std::string processed_heading(const std::string& text, const Processing& applied) {
    return applied ? text + " after " + processing_label(*applied) : text;
}

Processing processing_for_station(const Processing& kept, const data_service::Station& station) {
    // An empty problem text means the filter suits this sampling interval.
    if (!kept || !ground_motion::band_pass_problem(*kept, station.dt_s).empty()) return std::nullopt;
    return kept;
}

std::string processing_refusal(const Processing& kept, const data_service::Station& station) {
    if (!kept || processing_for_station(kept, station)) return {};
    std::string text = processing_band_text(*kept) + " cannot be applied to " + station.name;
    // Nyquist is half the sampling rate: a dt_s of 0.01 gives 0.5 / 0.01 = 50 Hz. Without a
    // positive interval the clause is left out.
    if (station.dt_s > 0.0) text += " (Nyquist " + viewer::format_general(0.5 / station.dt_s) + " Hz)";
    return text + ": shown as published";
}

}  // namespace analysis
