#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/station_analysis.h"
#include "app/controls/chart_controls.h"
#include "web/dashboard.h"

// The engineering views of the selected station: its Fourier amplitude spectra and its table of
// ground-motion parameters. Both read the station's analysis, computed on first use.
namespace app {

inline constexpr const char* FOURIER_TITLE = "Fourier amplitude spectra";
inline constexpr const char* FOURIER_X_TITLE = "f (Hz)";
inline constexpr const char* FOURIER_Y_TITLE = "FAS (g·s)";

// Log-log chart of |FFT| × dt of the three components, or their Konno–Ohmachi smoothing.
nlohmann::json fourier_figure(const data_service::Event& event, std::size_t selected,
                              const analysis::StationAnalysis& analysis, analysis::Smoothing smoothing);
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
std::string parameter_note(const analysis::Processing& applied);
// The cell texts row by row, EW, NS, UD within a row; "—" everywhere without a station.
std::vector<std::string> parameter_cell_texts(const analysis::StationAnalysis* analysis);

// The columns of the two horizontal components rotated together, after UD: "gm-{key}-{rotd50|rotd100}",
// on the rows of analysis::rotated_parameter_keys() only.
std::string rotated_cell_id(const std::string& key, std::size_t column);
// The rotated cells, row by row, RotD50 then RotD100 within a row; "—" everywhere without a station.
std::vector<std::string> rotated_cell_texts(const analysis::StationAnalysis* analysis);

// update_ground_motion (table cells) and update_fourier (Fourier chart).
void register_engineering_figures(web::Dashboard& dashboard);

}  // namespace app
