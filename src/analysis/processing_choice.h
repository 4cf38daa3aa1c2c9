#pragma once

#include <optional>
#include <string>

#include "data_service/event.h"
#include "ground_motion/band_pass.h"

// How a station's record is processed before anything is computed from it: as published (none) or
// band-passed. A kept choice outlives the station it was made for: every view checks it again against
// the station it draws and draws a station it does not suit as published.
namespace analysis {

using Processing = std::optional<ground_motion::BandPass>;

// "band-pass 0.1–25 Hz"
std::string processing_band_text(const ground_motion::BandPass& filter);
// "band-pass 0.1–25 Hz, order 4 each way": the filter runs forwards and backwards, each pass of that order.
std::string processing_label(const ground_motion::BandPass& filter);
// The heading of a column of values computed from a processed record names the processing:
// "<text> after band-pass 0.1–25 Hz, order 4 each way"; `text` unchanged as published.
std::string processed_heading(const std::string& text, const Processing& applied);

// The processing applied to `station`: the kept choice when it suits the station's sampling, otherwise
// none (the station is drawn as published).
Processing processing_for_station(const Processing& kept, const data_service::Station& station);
// Why the kept choice is not applied to `station`, e.g. "band-pass 0.1–80 Hz cannot be applied to ARCO
// (Nyquist 50 Hz): shown as published"; empty when it is applied or nothing is kept.
std::string processing_refusal(const Processing& kept, const data_service::Station& station);

}  // namespace analysis
