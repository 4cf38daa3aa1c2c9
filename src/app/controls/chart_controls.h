#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "analysis/chart_choices.h"

// The page's chart controls (analysis/chart_choices.h says what they choose): their drop-down options, the
// texts of each quantity, and the choice a value the page sends stands for. A value that is not one of the
// options counts as the control's default.
namespace app {

struct QuantityText {
    const char* value;       // the option's value in the page
    const char* label;       // the option's label
    const char* title;       // chart title before " - {station} - dir {c}"
    const char* axis;        // vertical axis title
    const char* csv_column;  // column heading in exported tables
};
const QuantityText& quantity_text(analysis::Quantity quantity);

inline constexpr const char* FILE_DAMPING_VALUE = "file";
inline constexpr const char* NO_SMOOTHING_VALUE = "none";
inline constexpr const char* KONNO_OHMACHI_VALUE = "konno-ohmachi";
inline constexpr const char* AS_RECORDED_VALUE = "as-recorded";
inline constexpr const char* AS_PUBLISHED_VALUE = "published";
inline constexpr const char* BAND_PASS_VALUE = "band-pass";

analysis::Quantity quantity_value(const nlohmann::json& value);
analysis::SpectraDamping damping_value(const nlohmann::json& value);
analysis::Smoothing smoothing_value(const nlohmann::json& value);
analysis::HorizontalMeasure measure_value(const nlohmann::json& value);

// The processing store's value: null for the record as published, {"low_hz", "high_hz", "order"} for a
// band-pass. Anything else counts as published.
analysis::Processing processing_value(const nlohmann::json& value);
nlohmann::json processing_json(const analysis::Processing& processing);
// Drop-down options [{label, value}] for the three controls.
nlohmann::json quantity_options();
nlohmann::json damping_options();
nlohmann::json smoothing_options();
nlohmann::json measure_options();
nlohmann::json processing_options();
nlohmann::json order_options();

}  // namespace app
