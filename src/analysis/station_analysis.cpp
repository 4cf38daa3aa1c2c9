/*
 * Derives motions, Fourier spectra and response spectra from a station's records and keeps the
 * analyses in one process-wide list, ordered from least to most recently used. station_analysis()
 * searches the list under ANALYSIS_LOCK: a hit is moved to the back and its future waited on after
 * the lock is released, while a miss adds a pending future, computes without the lock and then
 * fulfils it. The list is trimmed at the start of a lookup, so a new result first counts at the
 * next one. Within an analysis, smoothed, damped and rotated spectra are made on request under its
 * own lock and raise the byte count that trimming reads.
 */
#include "analysis/station_analysis.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

#include "ground_motion/band_pass.h"
#include "ground_motion/integration.h"
#include "ground_motion/response_spectrum.h"
#include "ground_motion/station_parameters.h"

namespace analysis {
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
    // Shared, so that several waiting requests can read the same result or get the same exception.
    std::shared_future<StationAnalysisPtr> analysis;
};
// Guards ANALYSES. It is held for work on the list, not while an analysis is computed;
// keep_within_bound() expects its caller to hold it.
std::mutex ANALYSIS_LOCK;
std::vector<AnalysisEntry> ANALYSES;

std::size_t rows_bytes(const data_service::ComponentRows& rows) {
    std::size_t values = 0;
    // Capacity, not size, is counted because it is the memory really held.
    for (const auto& row : rows) values += row.capacity();
    return values * sizeof(double);
}

std::size_t ready_bytes(const AnalysisEntry& entry) {
    // A wait of zero seconds only asks whether the result is there. A pending or failed entry
    // counts as 0, which keep_within_bound() takes as a sign to leave it in place.
    if (entry.analysis.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return 0;
    try {
        return entry.analysis.get()->bytes();
    } catch (...) {
        return 0;
    }
}

// Drops the least recently used analyses (the first ones) while those kept take more than the bound;
// one still being computed stays.
void keep_within_bound() {
    std::size_t total = 0;
    for (const AnalysisEntry& entry : ANALYSES) total += ready_bytes(entry);
    // With ready entries of 30, 20 and 25 MiB the total of 75 exceeds the bound of 64, so the
    // first goes and the loop ends at 45. Erasing drops only the list's hold: a caller that still
    // has the pointer keeps its analysis.
    for (auto entry = ANALYSES.begin(); total > MAX_STATION_ANALYSIS_BYTES && entry != ANALYSES.end();) {
        const std::size_t bytes = ready_bytes(*entry);
        if (bytes == 0) {
            ++entry;
            continue;
        }
        total -= bytes;
        entry = ANALYSES.erase(entry);
    }
}

bool same_owner(const std::weak_ptr<const data_service::Event>& a,
                const std::shared_ptr<const data_service::Event>& b) {
    // Compares the ownership of the two pointers, not addresses, so it also works on an expired
    // entry, and a new event at the address of a freed one does not match.
    return !a.owner_before(b) && !b.owner_before(a);
}

ground_motion::RotatedPeaks horizontal_peaks(const data_service::ComponentRows& rows) {
    return ground_motion::rotated_peaks(rows[0], rows[1]);
}

}  // namespace

StationAnalysis::StationAnalysis(const data_service::Event& event, std::size_t station,
                                 const Processing& processing)
    : station_(station), processing_(processing) {
    const double dt = event.stations.at(station).dt_s;
    // The filter must fill processed_ before accelerations() is called below, which returns
    // processed_ whenever processing is set.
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
        // The frequency range comes from the last component that has a spectrum; when none has
        // one, both limits stay 0.
        if (!fourier_[c].frequencies_hz.empty()) {
            lowest = fourier_[c].frequencies_hz.front();
            nyquist = fourier_[c].frequencies_hz.back();
        }
    }
    // Logarithmic spacing cannot start at 0, so no centres are asked for when the lowest frequency
    // is not positive.
    centres_ = ground_motion::log_spaced(lowest, nyquist, lowest > 0.0 ? SMOOTHED_POINTS : 0);
    rotated_motion_ = {horizontal_peaks(records), horizontal_peaks(velocity_),
                       horizontal_peaks(displacement_)};
    // Counts what construction made; the spectra computed on request add their own bytes later.
    bytes_ = rows_bytes(processed_) + rows_bytes(velocity_) + rows_bytes(displacement_) +
             centres_.capacity() * sizeof(double);
    for (const auto& spectrum : fourier_)
        bytes_ += (spectrum.frequencies_hz.capacity() + spectrum.amplitudes.capacity()) * sizeof(double);
}

std::shared_ptr<const data_service::ComponentRows> StationAnalysis::smoothed_fourier() const {
    // Held through the computation, so a second request waits and then gets the stored rows. It
    // also makes requests for damped or rotated spectra of this analysis wait.
    std::lock_guard lock(lazy_lock_);
    if (!smoothed_) {
        auto rows = std::make_shared<data_service::ComponentRows>();
        for (std::size_t c = 0; c < fourier_.size(); ++c)
            (*rows)[c] = ground_motion::konno_ohmachi_smooth(fourier_[c], centres_);
        // Counted before the move, which leaves rows empty.
        bytes_ += rows_bytes(*rows);
        smoothed_ = std::move(rows);
    }
    return smoothed_;
}

std::shared_ptr<const data_service::ComponentRows> StationAnalysis::damped_spectra(
    const data_service::Event& event, int damping_percent) const {
    std::lock_guard lock(lazy_lock_);
    // The lookup creates an empty slot for a new damping. If the computation throws, the slot
    // stays empty and the next request tries again.
    auto& slot = damped_[damping_percent];
    if (!slot) {
        const double dt = event.stations.at(station_).dt_s;
        const auto& periods = event.periods.at(station_);
        // The ground-motion functions take the damping as a ratio: 5 % is passed as 0.05.
        auto spectra =
            ground_motion::response_spectra(accelerations(event), dt, periods, damping_percent / PERCENT);
        auto rows = std::make_shared<data_service::ComponentRows>();
        for (std::size_t c = 0; c < rows->size(); ++c) (*rows)[c] = std::move(spectra[c]);
        bytes_ += rows_bytes(*rows);
        slot = std::move(rows);
    }
    return slot;
}

std::shared_ptr<const ground_motion::RotatedSpectra> StationAnalysis::rotated_spectra(
    const data_service::Event& event, int damping_percent) const {
    std::lock_guard lock(lazy_lock_);
    auto& slot = rotated_[damping_percent];
    if (!slot) {
        const auto& rows = accelerations(event);
        // Only rows 0 and 1, the two horizontal components, are rotated together; the third takes
        // no part.
        slot = std::make_shared<const ground_motion::RotatedSpectra>(
            ground_motion::rotated_spectra(rows[0], rows[1], event.stations.at(station_).dt_s,
                                           event.periods.at(station_), damping_percent / PERCENT));
        bytes_ += (slot->rotd50_g.capacity() + slot->rotd100_g.capacity() + slot->rotd00_g.capacity()) *
                      sizeof(double) +
                  slot->rotd100_angle_deg.capacity() * sizeof(int);
    }
    return slot;
}

StationAnalysisPtr station_analysis(const std::shared_ptr<const data_service::Event>& event,
                                    std::size_t station, const Processing& processing) {
    std::promise<StationAnalysisPtr> promise;
    std::shared_future<StationAnalysisPtr> pending;
    {
        std::lock_guard lock(ANALYSIS_LOCK);
        // Analyses of dead events go first, so their bytes do not push out those of live events.
        std::erase_if(ANALYSES, [](const AnalysisEntry& entry) { return entry.event.expired(); });
        keep_within_bound();
        for (auto entry = ANALYSES.begin(); entry != ANALYSES.end(); ++entry) {
            if (entry->station == station && entry->processing == processing &&
                same_owner(entry->event, event)) {
                // The future is copied before the rotation, after which this position holds
                // another entry: a hit on A in A, B, C leaves B, C, A. The loop must end there.
                pending = entry->analysis;
                std::rotate(entry, entry + 1, ANALYSES.end());  // now the most recently used
                break;
            }
        }
        if (!pending.valid()) {
            // One processed analysis per station at a time: trying corner after corner must not pile up
            // copies of the station's records.
            if (processing) {
                // Removes the station's analyses with other corners but keeps the unprocessed one.
                // A request already waiting on a removed entry holds its own copy of the future
                // and still gets its result.
                std::erase_if(ANALYSES, [&](const AnalysisEntry& entry) {
                    return entry.station == station && entry.processing && same_owner(entry.event, event);
                });
            }
            // Added before the lock is released, so a request for the same key that comes next
            // finds the pending future and waits.
            ANALYSES.push_back({event, station, processing, promise.get_future().share()});
        }
    }
    // Waits without the lock, and rethrows the exception if the computing request failed.
    if (pending.valid()) return pending.get();
    // Computed outside the lock, so other stations and events are not held up.
    try {
        auto computed = std::make_shared<const StationAnalysis>(*event, station, processing);
        promise.set_value(computed);
        return computed;
    } catch (...) {
        // Waiting requests get the exception first; then the entry is removed, so a failure is not
        // kept and a later request computes again.
        promise.set_exception(std::current_exception());
        std::lock_guard lock(ANALYSIS_LOCK);
        std::erase_if(ANALYSES, [&](const AnalysisEntry& entry) {
            return entry.station == station && entry.processing == processing &&
                   same_owner(entry.event, event);
        });
        throw;
    }
}

std::size_t station_analyses_bytes() {
    std::lock_guard lock(ANALYSIS_LOCK);
    std::size_t total = 0;
    for (const AnalysisEntry& entry : ANALYSES)
        if (!entry.event.expired()) total += ready_bytes(entry);
    return total;
}

void reset_station_analyses() {
    std::lock_guard lock(ANALYSIS_LOCK);
    ANALYSES.clear();
}

const std::vector<std::string>& rotated_parameter_keys() {
    static const std::vector<std::string> keys = {"pga", "pgv", "pgd"};
    return keys;
}

std::array<double, 2> rotated_values(const StationAnalysis& analysis, const std::string& key) {
    const RotatedMotion& motion = analysis.rotated_motion();
    // A key other than "pga" and "pgv" gives the displacement peaks, so callers should pass one of
    // rotated_parameter_keys().
    const ground_motion::RotatedPeaks& peaks = key == "pga"   ? motion.acceleration_g
                                               : key == "pgv" ? motion.velocity_cm_s
                                                              : motion.displacement_cm;
    return {peaks.rotd50, peaks.rotd100};
}

}  // namespace analysis
