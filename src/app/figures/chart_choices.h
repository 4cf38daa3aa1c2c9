#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ground_motion/band_pass.h"

// The chart controls of the page: which quantity the record charts show, which damping and which
// horizontal measure the spectra chart shows, whether the Fourier spectra are smoothed, and how the
// selected station's record is processed before anything is computed from it. Each starts at the value that shows the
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

// The spectra chart's horizontal components: as recorded, or orientation-independent measures drawn
// over them.
enum class HorizontalMeasure { AsRecorded, RotD50, RotD100, RotD50AndRotD100 };

// The record as published (none), or band-passed.
using Processing = std::optional<ground_motion::BandPass>;

struct ChartChoices {
    Quantity quantity = Quantity::Acceleration;
    SpectraDamping damping;
    Smoothing smoothing = Smoothing::None;
    HorizontalMeasure measure = HorizontalMeasure::AsRecorded;
    Processing processing;
};

inline constexpr const char* FILE_DAMPING_VALUE = "file";
inline constexpr const char* NO_SMOOTHING_VALUE = "none";
inline constexpr const char* KONNO_OHMACHI_VALUE = "konno-ohmachi";
inline constexpr const char* AS_RECORDED_VALUE = "as-recorded";
inline constexpr const char* AS_PUBLISHED_VALUE = "published";
inline constexpr const char* BAND_PASS_VALUE = "band-pass";

Quantity quantity_value(const nlohmann::json& value);
SpectraDamping damping_value(const nlohmann::json& value);
Smoothing smoothing_value(const nlohmann::json& value);
HorizontalMeasure measure_value(const nlohmann::json& value);
bool shows_rotd50(HorizontalMeasure measure);
bool shows_rotd100(HorizontalMeasure measure);

// The processing store's value: null for the record as published, {"low_hz", "high_hz", "order"} for a
// band-pass. Anything else counts as published.
Processing processing_value(const nlohmann::json& value);
nlohmann::json processing_json(const Processing& processing);
// "band-pass 0.1–25 Hz"
std::string processing_band_text(const ground_motion::BandPass& filter);
// "band-pass 0.1–25 Hz, order 4 each way": the filter runs forwards and backwards, each pass of that order.
std::string processing_label(const ground_motion::BandPass& filter);
// The heading of a column of values computed from a processed record names the processing:
// "<text> after band-pass 0.1–25 Hz, order 4 each way"; `text` unchanged as published.
std::string processed_heading(const std::string& text, const Processing& applied);

// Drop-down options [{label, value}] for the three controls.
nlohmann::json quantity_options();
nlohmann::json damping_options();
nlohmann::json smoothing_options();
nlohmann::json measure_options();
nlohmann::json processing_options();
nlohmann::json order_options();

}  // namespace app
