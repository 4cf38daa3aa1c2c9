#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/processing_choice.h"
#include "data_service/event.h"
#include "ground_motion/fourier.h"
#include "ground_motion/intensity_measures.h"
#include "ground_motion/rotated_spectra.h"

namespace analysis {

// Damping ratios, in percent, whose spectra the viewer computes from a record.
inline constexpr std::array<int, 4> COMPUTED_DAMPING_PERCENT = {2, 5, 10, 20};

// The RotD50 and RotD100 of the two horizontal components' acceleration, velocity and displacement.
struct RotatedMotion {
    ground_motion::RotatedPeaks acceleration_g;
    ground_motion::RotatedPeaks velocity_cm_s;
    ground_motion::RotatedPeaks displacement_cm;
};

// What the viewer derives from one station's records, as published or processed: velocity, displacement,
// Fourier spectra and the ground-motion parameters (with their rotated peaks) on construction; smoothed
// Fourier spectra, damped response spectra and rotated spectra on first request, then kept. Safe to
// share between request threads.
class StationAnalysis {
  public:
    // Throws std::invalid_argument with the user's message when `processing` does not suit the station.
    StationAnalysis(const data_service::Event& event, std::size_t station, const Processing& processing = {});

    const Processing& processing() const { return processing_; }
    // The accelerations (g) everything is computed from: the event's own, or the processed ones.
    const data_service::ComponentRows& accelerations(const data_service::Event& event) const {
        return processing_ ? processed_ : event.records.at(station_);
    }
    const data_service::ComponentRows& velocity_cm_s() const { return velocity_; }
    const data_service::ComponentRows& displacement_cm() const { return displacement_; }
    const std::array<ground_motion::FourierSpectrum, 3>& fourier() const { return fourier_; }
    const std::array<ground_motion::IntensityMeasures, 3>& measures() const { return measures_; }
    const RotatedMotion& rotated_motion() const { return rotated_motion_; }
    // The bytes of the arrays it holds, those computed on request included.
    std::size_t bytes() const { return bytes_; }

    // Konno–Ohmachi smoothed amplitudes at smoothing_centres_hz(), per component.
    const std::vector<double>& smoothing_centres_hz() const { return centres_; }
    std::shared_ptr<const data_service::ComponentRows> smoothed_fourier() const;
    // Pseudo-spectral acceleration spectra (g) at the station's file periods for `damping_percent`;
    // `event` is the event this analysis was made from (the analysis keeps no hold on it, so the memory
    // cache stays free to let it go).
    std::shared_ptr<const data_service::ComponentRows> damped_spectra(const data_service::Event& event,
                                                                      int damping_percent) const;
    // RotD50, RotD100 and RotD00 of the two horizontal components at the same periods and damping.
    std::shared_ptr<const ground_motion::RotatedSpectra> rotated_spectra(const data_service::Event& event,
                                                                         int damping_percent) const;

  private:
    std::size_t station_;
    Processing processing_;
    data_service::ComponentRows processed_;
    data_service::ComponentRows velocity_;
    data_service::ComponentRows displacement_;
    std::array<ground_motion::FourierSpectrum, 3> fourier_;
    std::array<ground_motion::IntensityMeasures, 3> measures_;
    RotatedMotion rotated_motion_;
    std::vector<double> centres_;

    mutable std::mutex lazy_lock_;  // guards the three members below
    mutable std::shared_ptr<const data_service::ComponentRows> smoothed_;
    mutable std::map<int, std::shared_ptr<const data_service::ComponentRows>> damped_;
    mutable std::map<int, std::shared_ptr<const ground_motion::RotatedSpectra>> rotated_;
    mutable std::atomic<std::size_t> bytes_{0};
};

using StationAnalysisPtr = std::shared_ptr<const StationAnalysis>;

// At most this many bytes of analyses are kept; the least recently used go first.
inline constexpr std::size_t MAX_STATION_ANALYSIS_BYTES = 64 * 1024 * 1024;

// The analysis of `station` of `event` under `processing`, computed on first use and kept while the
// event is alive and the analyses kept stay within MAX_STATION_ANALYSIS_BYTES.
StationAnalysisPtr station_analysis(const std::shared_ptr<const data_service::Event>& event,
                                    std::size_t station, const Processing& processing = {});
// The bytes of the analyses kept.
std::size_t station_analyses_bytes();

// Empties the analysis cache (tests).
void reset_station_analyses();

// The peaks of the two horizontal components rotated together, on the rows "pga", "pgv" and "pgd"
// (rotated_parameter_keys()): RotD50 then RotD100.
inline constexpr std::array<const char*, 2> ROTATED_COLUMNS = {"RotD50", "RotD100"};
const std::vector<std::string>& rotated_parameter_keys();
std::array<double, 2> rotated_values(const StationAnalysis& analysis, const std::string& key);

}  // namespace analysis
