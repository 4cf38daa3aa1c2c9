#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The chart controls of the page: which quantity the record charts show, which damping the spectra
// chart shows and whether the Fourier spectra are smoothed. Each starts at the value that shows the
// classic dashboard; a value the page sends that is not one of the options counts as that default.
namespace app {

enum class Quantity { Acceleration, Velocity, Displacement };

struct QuantityText {
    const char* value;        // the option's value in the page
    const char* label;        // the option's label
    const char* title;        // chart title before " - {station} - dir {c}"
    const char* axis;         // vertical axis title
    const char* csv_column;   // column heading in exported tables
};
const QuantityText& quantity_text(Quantity quantity);

// The spectra chart's damping: none means the spectrum file (5 %), otherwise a ratio in percent that
// is computed from the record.
using SpectraDamping = std::optional<int>;

enum class Smoothing { None, KonnoOhmachi };

struct ChartChoices {
    Quantity quantity = Quantity::Acceleration;
    SpectraDamping damping;
    Smoothing smoothing = Smoothing::None;
};

inline constexpr const char* FILE_DAMPING_VALUE = "file";
inline constexpr const char* NO_SMOOTHING_VALUE = "none";
inline constexpr const char* KONNO_OHMACHI_VALUE = "konno-ohmachi";

Quantity quantity_value(const nlohmann::json& value);
SpectraDamping damping_value(const nlohmann::json& value);
Smoothing smoothing_value(const nlohmann::json& value);

// Drop-down options [{label, value}] for the three controls.
nlohmann::json quantity_options();
nlohmann::json damping_options();
nlohmann::json smoothing_options();

}  // namespace app
