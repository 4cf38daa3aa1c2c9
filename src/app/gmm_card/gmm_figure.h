#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>

#include "analysis/gmm_comparison.h"

// The model card's chart: the stations' observed values over the model's median and its ×/÷ 10^σ band
// against hypocentral distance.
namespace app {

inline constexpr const char* GMM_X_TITLE = "Hypocentral distance (km)";
inline constexpr const char* GMM_EMPTY_HINT =
    "Select an event to compare its stations with the ground-motion model";

// The chart; `selected` is the station of the station list, highlighted when it has a value.
nlohmann::json gmm_figure(const data_service::Event& event, const analysis::GmmComparison& comparison,
                          std::optional<std::size_t> selected);
// The chart without an event: log axes and the grey hint.
nlohmann::json blank_gmm_figure();

}  // namespace app
