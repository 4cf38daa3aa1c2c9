#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/selection/event_cache.h"
#include "ground_motion/fourier.h"
#include "ground_motion/intensity_measures.h"

namespace app {

// Damping ratios, in percent, whose spectra the viewer computes from a record.
inline constexpr std::array<int, 4> COMPUTED_DAMPING_PERCENT = {2, 5, 10, 20};

// What the viewer derives from one station's records: velocity, displacement, Fourier spectra and the
// ground-motion parameters on construction; smoothed Fourier spectra and damped response spectra on
// first request, then kept. Safe to share between request threads.
class StationAnalysis {
  public:
    StationAnalysis(const data_service::Event& event, std::size_t station);

    const data_service::ComponentRows& velocity_cm_s() const { return velocity_; }
    const data_service::ComponentRows& displacement_cm() const { return displacement_; }
    const std::array<ground_motion::FourierSpectrum, 3>& fourier() const { return fourier_; }
    const std::array<ground_motion::IntensityMeasures, 3>& measures() const { return measures_; }

    // Konno–Ohmachi smoothed amplitudes at smoothing_centres_hz(), per component.
    const std::vector<double>& smoothing_centres_hz() const { return centres_; }
    std::shared_ptr<const data_service::ComponentRows> smoothed_fourier() const;
    // Elastic acceleration spectra (g) at the station's file periods for `damping_percent`; `event` is
    // the event this analysis was made from (the analysis keeps no hold on it, so the memory cache stays
    // free to let it go).
    std::shared_ptr<const data_service::ComponentRows> damped_spectra(const data_service::Event& event,
                                                                      int damping_percent) const;

  private:
    std::size_t station_;
    data_service::ComponentRows velocity_;
    data_service::ComponentRows displacement_;
    std::array<ground_motion::FourierSpectrum, 3> fourier_;
    std::array<ground_motion::IntensityMeasures, 3> measures_;
    std::vector<double> centres_;

    mutable std::mutex lazy_lock_;  // guards the two members below
    mutable std::shared_ptr<const data_service::ComponentRows> smoothed_;
    mutable std::map<int, std::shared_ptr<const data_service::ComponentRows>> damped_;
};

using StationAnalysisPtr = std::shared_ptr<const StationAnalysis>;

// The analysis of `station` of `event`, computed on first use and kept while the event is alive.
StationAnalysisPtr station_analysis(const EventPtr& event, std::size_t station);

// Empties the analysis cache (tests).
void reset_station_analyses();

}  // namespace app
