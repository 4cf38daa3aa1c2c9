/*
 * Derives motions, spectra and peak values from one station's records and shares each result
 * between callers through a process-wide list. A lookup under ANALYSIS_LOCK either finds a shared
 * future to wait on or registers a new one, whose caller then computes the analysis outside the
 * lock. Construction fills the members that are always wanted, while smoothed, damped and rotated
 * spectra are made on first request under the object's own lazy_lock_. Those on-demand spectra
 * read the event's time step and periods again, so the caller must pass the event the analysis was
 * built from.
 */
#include "app/figures/station_analysis.h"

#include <algorithm>
#include <future>
#include <utility>

#include "ground_motion/band_pass.h"
#include "ground_motion/integration.h"
#include "ground_motion/response_spectrum.h"
#include "ground_motion/station_parameters.h"

namespace app {
namespace {

constexpr std::size_t SMOOTHED_POINTS = 300;
constexpr double PERCENT = 100.0;

// The cached analyses. An entry holds the event weakly: it dies with the event, and is dropped at the
// next lookup after the memory cache let the event go.
// The first request for a station computes it; requests arriving meanwhile wait for that result
// instead of computing it again.
struct AnalysisEntry {
    std::weak_ptr<const data_service::Event> event;
    std::size_t station = 0;
    Processing processing;
    std::shared_future<StationAnalysisPtr> analysis;
};
std::mutex ANALYSIS_LOCK;
std::vector<AnalysisEntry> ANALYSES;

// Compares ownership, not addresses: two pointers share an owner when neither orders before the
// other. This also works on an expired weak pointer, without having to lock it.
bool same_owner(const std::weak_ptr<const data_service::Event>& a, const EventPtr& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// Only the first two component rows enter the rotation; the third takes no part.
ground_motion::RotatedPeaks horizontal_peaks(const data_service::ComponentRows& rows) {
    return ground_motion::rotated_peaks(rows[0], rows[1]);
}

}  // namespace

// An out-of-range station makes at() throw std::out_of_range, which station_analysis() passes on
// to its callers.
StationAnalysis::StationAnalysis(const data_service::Event& event, std::size_t station, const Processing& processing)
    : station_(station), processing_(processing) {
    const double dt = event.stations.at(station).dt_s;
    if (processing_) {
        auto filtered = ground_motion::band_pass(event.records.at(station), dt, *processing_);
        for (std::size_t c = 0; c < processed_.size(); ++c) processed_[c] = std::move(filtered.at(c));
    }
    const auto& records = accelerations(event);
    double nyquist = 0.0;
    double lowest = 0.0;
    for (std::size_t c = 0; c < records.size(); ++c) {
        ground_motion::ComponentAnalysis analysis = ground_motion::analyse_component(records[c], dt);
        fourier_[c] = std::move(analysis.fourier);
        measures_[c] = analysis.measures;
        velocity_[c] = std::move(analysis.motion.velocity_cm_s);
        displacement_[c] = std::move(analysis.motion.displacement_cm);
        // A component without a spectrum leaves the limits as they were, so they come from the
        // last component that has one.
        if (!fourier_[c].frequencies_hz.empty()) {
            lowest = fourier_[c].frequencies_hz.front();
            nyquist = fourier_[c].frequencies_hz.back();
        }
    }
    // Logarithmic spacing needs a start above zero. If no component has a spectrum, lowest is
    // still 0 and no centres are requested.
    centres_ = ground_motion::log_spaced(lowest, nyquist, lowest > 0.0 ? SMOOTHED_POINTS : 0);
    // Needs the loop above to have filled velocity_ and displacement_. The order is acceleration,
    // velocity, displacement.
    rotated_motion_ = {horizontal_peaks(records), horizontal_peaks(velocity_), horizontal_peaks(displacement_)};
}

std::shared_ptr<const data_service::ComponentRows> StationAnalysis::smoothed_fourier() const {
    // Held during the smoothing too, so a second request waits for the stored rows instead of
    // repeating the work. The damped and rotated spectra of this station wait on the same mutex.
    std::lock_guard lock(lazy_lock_);
    if (!smoothed_) {
        auto rows = std::make_shared<data_service::ComponentRows>();
        for (std::size_t c = 0; c < fourier_.size(); ++c)
            (*rows)[c] = ground_motion::konno_ohmachi_smooth(fourier_[c], centres_);
        smoothed_ = std::move(rows);
    }
    return smoothed_;
}

std::shared_ptr<const data_service::ComponentRows> StationAnalysis::damped_spectra(const data_service::Event& event,
                                                                              int damping_percent) const {
    std::lock_guard lock(lazy_lock_);
    // operator[] adds an empty pointer for a damping not seen before. If the computation throws,
    // the slot stays empty and the next request tries again.
    auto& slot = damped_[damping_percent];
    if (!slot) {
        const double dt = event.stations.at(station_).dt_s;
        const auto& periods = event.periods.at(station_);
        // The damping is passed as a fraction: 5 percent becomes 5 / 100.0 = 0.05. PERCENT is a
        // double, which keeps this from being an integer division.
        auto spectra = ground_motion::response_spectra(accelerations(event), dt, periods,
                                                       damping_percent / PERCENT);
        auto rows = std::make_shared<data_service::ComponentRows>();
        for (std::size_t c = 0; c < rows->size(); ++c) (*rows)[c] = std::move(spectra[c]);
        slot = std::move(rows);
    }
    return slot;
}

std::shared_ptr<const ground_motion::RotatedSpectra> StationAnalysis::rotated_spectra(
    const data_service::Event& event, int damping_percent) const {
    std::lock_guard lock(lazy_lock_);
    // Cached per damping like damped_, but in a map of its own because the result type differs.
    auto& slot = rotated_[damping_percent];
    if (!slot) {
        const auto& rows = accelerations(event);
        slot = std::make_shared<const ground_motion::RotatedSpectra>(
            ground_motion::rotated_spectra(rows[0], rows[1], event.stations.at(station_).dt_s,
                                           event.periods.at(station_), damping_percent / PERCENT));
    }
    return slot;
}

StationAnalysisPtr station_analysis(const EventPtr& event, std::size_t station, const Processing& processing) {
    std::promise<StationAnalysisPtr> promise;
    std::shared_future<StationAnalysisPtr> pending;
    {
        std::lock_guard lock(ANALYSIS_LOCK);
        std::erase_if(ANALYSES, [](const AnalysisEntry& entry) { return entry.event.expired(); });
        for (const AnalysisEntry& entry : ANALYSES) {
            if (entry.station == station && entry.processing == processing && same_owner(entry.event, event)) {
                pending = entry.analysis;
                break;
            }
        }
        // A default-constructed shared_future is not valid, so this means no entry matched and
        // this caller has to compute.
        if (!pending.valid()) {
            // One processed analysis per station at a time: trying corner after corner must not pile up
            // copies of the station's records.
            if (processing) {
                // Erasing an entry does not disturb a computation in progress: its caller owns the
                // promise, and those waiting hold their own copies of the future. The unprocessed
                // analysis stays cached.
                std::erase_if(ANALYSES, [&](const AnalysisEntry& entry) {
                    return entry.station == station && entry.processing && same_owner(entry.event, event);
                });
            }
            // Added before the lock is released, so a request for the same key that comes next
            // finds the future rather than starting a second computation.
            ANALYSES.push_back({event, station, processing, promise.get_future().share()});
        }
    }
    // Waits without the lock, and rethrows the exception if the computing caller failed.
    if (pending.valid()) return pending.get();
    // Computed outside the lock, so other stations and events are not held up.
    try {
        auto computed = std::make_shared<const StationAnalysis>(*event, station, processing);
        promise.set_value(computed);
        return computed;
    } catch (...) {
        // Wakes the waiting requests with the same exception. The entry is then removed so that a
        // later request computes afresh instead of meeting the stored failure.
        promise.set_exception(std::current_exception());
        std::lock_guard lock(ANALYSIS_LOCK);
        std::erase_if(ANALYSES, [&](const AnalysisEntry& entry) {
            return entry.station == station && entry.processing == processing && same_owner(entry.event, event);
        });
        throw;
    }
}

void reset_station_analyses() {
    std::lock_guard lock(ANALYSIS_LOCK);
    ANALYSES.clear();
}

}  // namespace app
