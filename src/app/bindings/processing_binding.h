#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "analysis/processing_choice.h"
#include "web/dashboard.h"

// The processing controls: the page's mode, corners and order are read here when the user completes an
// entry, checked against the selected station's sampling, and only a valid choice reaches the store
// "processing"; an invalid one leaves the last valid choice in place and says why beside the controls.
// The kept choice outlives the station and the event: every view checks it again against the station it
// draws (analysis::processing_for_station) and draws a station it does not suit as published.
namespace app {

inline constexpr double DEFAULT_LOW_CORNER_HZ = 0.1;
inline constexpr double DEFAULT_HIGH_CORNER_HZ = 25.0;
inline constexpr int DEFAULT_ORDER = 4;

struct ProcessingAnswer {
    analysis::Processing processing;  // the choice to keep
    bool valid = true;                // false: keep the last valid choice instead
    std::string message;              // beside the controls; empty when valid
};

// `dt` is the selected station's sampling interval, 0 when no station is loaded (the corners are then
// checked against each other only).
ProcessingAnswer read_processing(const nlohmann::json& mode, const nlohmann::json& low_hz,
                                 const nlohmann::json& high_hz, const nlohmann::json& order, double dt);

// The line beside the controls: "In force: band-pass 0.1–25 Hz, order 4 each way" or "In force: as
// published" while a kept choice does not suit the station; empty while nothing is kept.
std::string processing_in_force_text(const analysis::Processing& kept, const analysis::Processing& applied);

// update_processing: the store, the message, the visibility of the band-pass inputs and the line that
// names the processing in force; it runs when a control is completed and when the station or event
// changes.
void register_processing_choice(web::Dashboard& dashboard);

}  // namespace app
