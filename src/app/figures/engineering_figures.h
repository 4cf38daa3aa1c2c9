#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/figures/chart_choices.h"
#include "app/figures/station_analysis.h"
#include "web/dashboard.h"

// The engineering views of the selected station: its Fourier amplitude spectra and its table of
// ground-motion parameters. Both read the station's analysis, computed on first use.
namespace app {

inline constexpr const char* FOURIER_TITLE = "Fourier amplitude spectra";
inline constexpr const char* FOURIER_X_TITLE = "f (Hz)";
inline constexpr const char* FOURIER_Y_TITLE = "FAS (g·s)";

// Log-log chart of |FFT| × dt of the three components, or their Konno–Ohmachi smoothing.
nlohmann::json fourier_figure(const data_service::Event& event, std::size_t selected,
                              const StationAnalysis& analysis, Smoothing smoothing);
nlohmann::json blank_fourier_figure();

// One row of the parameter table: the cell ids are "gm-{key}-{ew|ns|ud}".
struct ParameterRow {
    const char* key;
    const char* label;
};
const std::vector<ParameterRow>& parameter_rows();
std::string parameter_cell_id(const ParameterRow& row, std::size_t component);
// The note under the table: how the parameters are computed, and from which acceleration (`applied`:
// the processing applied to the station, none for the record as published).
std::string parameter_note(const Processing& applied);
// The cell texts row by row, EW, NS, UD within a row; "—" everywhere without a station.
std::vector<std::string> parameter_cell_texts(const StationAnalysis* analysis);

// The columns of the two horizontal components rotated together, after UD: "gm-{key}-{rotd50|rotd100}",
// on the rows of rotated_parameter_keys() only.
inline constexpr std::array<const char*, 2> ROTATED_COLUMNS = {"RotD50", "RotD100"};
const std::vector<std::string>& rotated_parameter_keys();
std::string rotated_cell_id(const std::string& key, std::size_t column);
// The rotated cells, row by row, RotD50 then RotD100 within a row; "—" everywhere without a station.
std::vector<std::string> rotated_cell_texts(const StationAnalysis* analysis);
// The rotated values of a row ("pga", "pgv" or "pgd"): RotD50 and RotD100.
std::array<double, 2> rotated_values(const StationAnalysis& analysis, const std::string& key);

// update_ground_motion (table cells) and update_fourier (Fourier chart).
void register_engineering_figures(web::Dashboard& dashboard);

}  // namespace app
