#include "ground_motion/band_pass.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "common/number_format.h"
#include "ground_motion/parallel_tasks.h"
#include "ground_motion/real_transform.h"
#include "ground_motion/transform_workspace.h"

namespace ground_motion {
namespace {

constexpr int ORDERS[] = {2, 4};

std::size_t padded_size(std::size_t samples) {
    std::size_t size = 2;
    while (size < 2 * samples) size *= 2;
    return size;
}

// Mean removed, tapered, then zeros up to the end of `padded`.
void load(const std::vector<double>& record, const std::vector<double>& window, double* padded,
          std::size_t size) {
    double mean = 0.0;
    for (const double a : record) mean += a;
    mean /= static_cast<double>(record.size());
    for (std::size_t i = 0; i < record.size(); ++i) padded[i] = (record[i] - mean) * window[i];
    std::fill(padded + record.size(), padded + size, 0.0);
}

// The last value made for a key, kept for the next caller: the stations of an event share their filter,
// and mostly their sampling and length too. Values are immutable once made.
template <typename Key, typename Value>
class LastMade {
  public:
    template <typename Make>
    std::shared_ptr<const Value> get(const Key& key, Make make) {
        const std::lock_guard lock(mutex_);
        if (!value_ || !(key_ == key)) {
            value_ = std::make_shared<const Value>(make());
            key_ = key;
        }
        return value_;
    }

  private:
    std::mutex mutex_;
    Key key_{};
    std::shared_ptr<const Value> value_;
};

struct GainKey {
    BandPass filter;
    std::size_t size = 0;
    double dt = 0.0;
    bool operator==(const GainKey&) const = default;
};

// The gain of each bin 0 … size/2 of a transform of `size` samples taken every `dt` s.
std::shared_ptr<const std::vector<double>> gain_table(const BandPass& filter, std::size_t size, double dt) {
    static LastMade<GainKey, std::vector<double>> last;
    return last.get({filter, size, dt}, [&] {
        const double df = 1.0 / (static_cast<double>(size) * dt);
        std::vector<double> gains(size / 2 + 1);
        for (std::size_t k = 0; k < gains.size(); ++k) {
            gains[k] = band_pass_gain(filter, static_cast<double>(k) * df);
        }
        return gains;
    });
}

std::shared_ptr<const std::vector<double>> window_of(std::size_t samples) {
    static LastMade<std::size_t, std::vector<double>> last;
    return last.get(samples, [samples] { return tukey_window(samples); });
}

// Each bin times its gain; bins[0] packs bin 0 (real part) and bin size/2 (imaginary part).
void apply(const std::vector<double>& gains, std::complex<double>* bins) {
    const std::size_t half = gains.size() - 1;
    bins[0] = {bins[0].real() * gains[0], bins[0].imag() * gains[half]};
    for (std::size_t k = 1; k < half; ++k) bins[k] *= gains[k];
}

// Steps 1 to 5 for one record.
std::vector<double> filter_record(const std::vector<double>& record, double dt, const BandPass& filter) {
    if (record.empty()) return {};
    const std::size_t samples = record.size();
    const std::size_t size = padded_size(samples);
    const auto transform = RealTransform::of_size(size);
    const auto gains = gain_table(filter, size, dt);
    const auto window = window_of(samples);
    TransformWorkspace work(size);
    load(record, *window, work.samples(), size);
    transform->forward(work.samples(), work.bins());
    apply(*gains, work.bins());
    transform->inverse(work.bins(), work.samples(), samples);
    return {work.samples(), work.samples() + samples};
}

}  // namespace

std::string band_pass_problem(const BandPass& filter, double dt) {
    if (filter.order != ORDERS[0] && filter.order != ORDERS[1]) return "The filter order must be 2 or 4.";
    if (!(dt > 0.0)) return "The record has no sampling interval.";
    const double nyquist = 0.5 / dt;
    const double highest = HIGHEST_CORNER_OF_NYQUIST * nyquist;
    if (!(filter.low_hz > 0.0)) return "The low corner must be above 0 Hz.";
    if (!(filter.high_hz > filter.low_hz)) return "The low corner must be below the high corner.";
    if (!(filter.high_hz <= highest)) {
        return "The high corner must be at most 0.9 × Nyquist (" + viewer::format_general(highest) +
               " Hz for this station).";
    }
    return {};
}

double band_pass_gain(const BandPass& filter, double frequency_hz) {
    if (!(frequency_hz > 0.0)) return 0.0;
    // x^(2n) as (x²)^n by multiplication: the order is a small whole number.
    const auto power = [order = filter.order](double x) {
        const double square = x * x;
        double result = 1.0;
        for (int k = 0; k < order; ++k) result *= square;
        return result;
    };
    return 1.0 / (1.0 + power(filter.low_hz / frequency_hz)) / (1.0 + power(frequency_hz / filter.high_hz));
}

std::vector<double> tukey_window(std::size_t size) {
    std::vector<double> window(size, 1.0);
    if (size < 2) return window;
    const double alpha = 2.0 * TUKEY_TAPER_FRACTION;
    const double span = alpha * static_cast<double>(size - 1);
    const auto width = static_cast<std::size_t>(std::floor(span / 2.0));
    for (std::size_t i = 0; i <= width && i < size; ++i) {
        const double w =
            0.5 * (1.0 + std::cos(std::numbers::pi * (-1.0 + 2.0 * static_cast<double>(i) / span)));
        window[i] = w;
        window[size - 1 - i] = w;
    }
    return window;
}

std::vector<std::vector<double>> band_pass(std::span<const std::vector<double>> records, double dt,
                                           const BandPass& filter) {
    if (const std::string problem = band_pass_problem(filter, dt); !problem.empty())
        throw std::invalid_argument(problem);
    std::vector<std::vector<double>> filtered(records.size());
    // The records are independent: each on a core of its own where there are enough. A failure (no memory
    // for a long record) reaches the caller, not the worker thread's end.
    std::vector<std::exception_ptr> failures(records.size());
    share_tasks(records.size(), [&](std::size_t r) {
        try {
            filtered[r] = filter_record(records[r], dt, filter);
        } catch (...) {
            failures[r] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return filtered;
}

}  // namespace ground_motion
