#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/figures/chart_choices.h"
#include "web/dashboard.h"

// The processing choice of the selected station: the page's controls (mode, corners, order) are read
// here, checked against the station's sampling, and only a valid choice reaches the store "processing"
// that every view computed from the record takes; an invalid one leaves the last valid choice in place
// and says why beside the controls.
namespace app {

inline constexpr double DEFAULT_LOW_CORNER_HZ = 0.1;
inline constexpr double DEFAULT_HIGH_CORNER_HZ = 25.0;
inline constexpr int DEFAULT_ORDER = 4;

struct ProcessingAnswer {
    Processing processing;  // the choice to keep
    bool valid = true;      // false: keep the last valid choice instead
    std::string message;    // beside the controls; empty when valid
};

// `dt` is the selected station's sampling interval, 0 when no station is loaded (the corners are then
// checked against each other only).
ProcessingAnswer read_processing(const nlohmann::json& mode, const nlohmann::json& low_hz,
                                 const nlohmann::json& high_hz, const nlohmann::json& order, double dt);

// update_processing: the store, the message and the visibility of the band-pass inputs.
void register_processing_choice(web::Dashboard& dashboard);

}  // namespace app
