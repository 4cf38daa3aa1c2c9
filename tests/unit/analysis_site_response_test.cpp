#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "analysis/site_response.h"
#include "ground_motion/fourier.h"
#include "ground_motion/real_transform.h"

namespace analysis {
namespace {

using ground_motion::HV_FREQUENCY_COUNT;
using ground_motion::hv_grid_hz;
using ground_motion::SmoothedComponents;

// The synthetic site: a damped oscillator whose base moves with the vertical record; its absolute
// acceleration is the horizontal record. Transfer function with r = f/f_r: (1 + 2iζr) / (1 − r² + 2iζr).
constexpr double RESONANCE_HZ = 2.0;
constexpr double RESONANCE_DAMPING = 0.1;
constexpr double DT_S = 0.01;
constexpr std::size_t SAMPLES = 16384;  // a power of two: the spectrum pads nothing

std::complex<double> oscillator_gain(double f_hz) {
    const double r = f_hz / RESONANCE_HZ;
    const std::complex<double> damping(0.0, 2.0 * RESONANCE_DAMPING * r);
    return (1.0 + damping) / (1.0 - r * r + damping);
}

// Seeded white noise under an onset–decay envelope of the given length, died out well before the end.
std::vector<double> vertical_record(unsigned seed, double envelope_s) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> record(SAMPLES);
    for (std::size_t k = 0; k < SAMPLES; ++k) {
        const double t = static_cast<double>(k) * DT_S;
        record[k] = (t / envelope_s) * std::exp(1.0 - t / envelope_s) * noise(random);
    }
    return record;
}

std::vector<double> through_oscillator(const std::vector<double>& record) {
    const std::size_t n = record.size();
    const auto transform = ground_motion::RealTransform::of_size(n);
    std::vector<std::complex<double>> bins(n / 2);
    transform->forward(record.data(), bins.data());
    const double df = 1.0 / (static_cast<double>(n) * DT_S);
    for (std::size_t k = 1; k < n / 2; ++k) bins[k] *= oscillator_gain(static_cast<double>(k) * df);
    bins[0].imag(bins[0].imag() * std::abs(oscillator_gain(static_cast<double>(n / 2) * df)));
    std::vector<double> filtered(n);
    transform->inverse(bins.data(), filtered.data(), n);
    return filtered;
}

std::vector<double> scaled(std::vector<double> values, double factor) {
    for (double& v : values) v *= factor;
    return values;
}

std::string event_id(int day) {
    return "2025-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "_10-00-00_UTC";
}

StationHvRecord record_of(int day, SmoothedComponents components) {
    return {event_id(day), origin_time_of(event_id(day)), std::move(components)};
}

// Smoothed amplitudes whose H/V is `ratios` (EW = NS = ratio, UD = 1) on the first grid frequencies.
SmoothedComponents components_with_hv(std::vector<double> ratios) {
    SmoothedComponents c;
    c.frequencies_hz.assign(hv_grid_hz().begin(),
                            hv_grid_hz().begin() + static_cast<std::ptrdiff_t>(ratios.size()));
    c.ew = ratios;
    c.ns = ratios;
    c.ud.assign(ratios.size(), 1.0);
    return c;
}

// H/V of 1 everywhere but a peak `value` at grid index `index`.
SmoothedComponents peaked_at(std::size_t index, double value, std::size_t width = HV_FREQUENCY_COUNT) {
    std::vector<double> ratios(width, 1.0);
    ratios.at(index) = value;
    return components_with_hv(std::move(ratios));
}

// A station of five events whose horizontals are the vertical through the site's oscillator, each event
// its own noise, envelope and horizontal scaling. The resonance's gain as the smoothing sees it is the
// Konno–Ohmachi average of |gain| (the mean of the curves follows it within a few per cent, see the
// record's own test): the station's peak lies within 5 % of it and f0 within one grid step of 2 Hz.
TEST(SiteResponse, SyntheticStationRecoversTheResonanceAcrossEvents) {
    std::vector<StationHvRecord> records;
    for (int e = 0; e < 5; ++e) {
        const std::vector<double> ud = vertical_record(100 + e, 6.0 + 2.0 * e);
        const std::vector<double> h = through_oscillator(ud);
        const double split = 1.0 + 0.2 * e;
        records.push_back(record_of(
            e + 1, ground_motion::smoothed_components(scaled(h, split), scaled(h, 1.0 / split), ud, DT_S)));
    }
    const SiteResponse response = site_response("SYNT", records, records[2]);
    ASSERT_TRUE(response.statistics.estimate.has_value());
    const ground_motion::SiteEstimate& estimate = *response.statistics.estimate;

    ground_motion::FourierSpectrum flat;
    const double df = 1.0 / (static_cast<double>(SAMPLES) * DT_S);
    for (std::size_t k = 1; k <= SAMPLES / 2; ++k) {
        flat.frequencies_hz.push_back(static_cast<double>(k) * df);
        flat.amplitudes.push_back(std::abs(oscillator_gain(static_cast<double>(k) * df)));
    }
    const std::vector<double> smoothed_gain = ground_motion::konno_ohmachi_smooth(flat, hv_grid_hz());
    const double gain = *std::max_element(smoothed_gain.begin(), smoothed_gain.end());

    const double step = std::pow(ground_motion::HV_HIGHEST_HZ / ground_motion::HV_LOWEST_HZ, 1.0 / 99.0);
    EXPECT_LE(std::abs(std::log(estimate.f0_median_hz / RESONANCE_HZ)), std::log(step));
    EXPECT_LE(std::abs(std::log(estimate.peak_frequency_hz / RESONANCE_HZ)), std::log(step));
    EXPECT_NEAR(estimate.peak_hv, gain, 0.05 * gain);
    EXPECT_LT(estimate.sigma_ln_f0, std::log(step));
    EXPECT_EQ(estimate.events, 5u);
    for (const SiteResponseEvent& event : response.events) {
        SCOPED_TRACE(event.event_id);
        EXPECT_LE(std::abs(std::log(event.f0_hz / RESONANCE_HZ)), std::log(step));
    }
    ASSERT_TRUE(response.current.has_value());
    EXPECT_TRUE(response.current_in_statistics);
    EXPECT_EQ(response.current->event_id, event_id(3));
    EXPECT_EQ(response.current->curve.ratios, response.events[2].curve.ratios);
}

// Three events worked out by hand (as the statistics' own table): peaks 4, 6 and 3 at grid indices 35,
// 50 and 65, ln f evenly spaced by s = ln(100)/99: median f0 = f_50 = 2.04706 Hz, σ ln f0 = 15·s =
// 0.697753, the mean curve's peak 6^(1/3) = 1.81712 at f_50; at index 20 the ratios 1, 2 and 1/2 give the
// mean 1 and the band 1/2 to 2.
TEST(SiteResponse, SummaryAndTableOfAHandWorkedStation) {
    SmoothedComponents first = peaked_at(35, 4.0);
    SmoothedComponents second = peaked_at(50, 6.0);
    second.ew[20] = second.ns[20] = 2.0;
    SmoothedComponents third = peaked_at(65, 3.0);
    third.ew[20] = third.ns[20] = 0.5;
    const std::vector<StationHvRecord> records{record_of(3, first), record_of(7, second),
                                               record_of(9, third)};
    const SiteResponse response = site_response("HAND", records);
    EXPECT_EQ(site_response_summary(response), "f0 = 2.05 Hz (σ ln = 0.70) from 3 events, peak H/V 1.8");
    EXPECT_FALSE(response.current.has_value());
    EXPECT_EQ(response.events[1].origin_time, "2025-01-07T10:00:00Z");

    const SiteResponseColumns table = site_response_columns(response);
    EXPECT_EQ(table.headers,
              (std::vector<std::string>{"f (Hz)", "mean H/V", "mean H/V -1 sigma", "mean H/V +1 sigma",
                                        "H/V " + event_id(3), "H/V " + event_id(7), "H/V " + event_id(9)}));
    ASSERT_EQ(table.columns.size(), 7u);
    EXPECT_EQ(table.columns[0], hv_grid_hz());
    EXPECT_NEAR(table.columns[1][20], 1.0, 1e-12);
    EXPECT_NEAR(table.columns[2][20], 0.5, 1e-12);
    EXPECT_NEAR(table.columns[3][20], 2.0, 1e-12);
    EXPECT_NEAR(table.columns[1][50], 1.81712, 1e-5);
    EXPECT_DOUBLE_EQ(table.columns[5][50], 6.0);
    EXPECT_DOUBLE_EQ(table.columns[6][20], 0.5);
}

// A record sampled every 0.05 s keeps the grid up to 0.8 × 10 Hz: its column is empty above 8 Hz, and
// there the mean rests on the other three records only.
TEST(SiteResponse, SlowerRecordStopsAtItsNyquistCut) {
    const std::vector<double> kept = ground_motion::hv_frequencies_hz(0.05);
    ASSERT_LT(kept.size(), HV_FREQUENCY_COUNT);
    EXPECT_LE(kept.back(), 8.0);
    std::vector<StationHvRecord> records{record_of(1, peaked_at(40, 2.0)), record_of(2, peaked_at(40, 2.0)),
                                         record_of(3, peaked_at(40, 2.0)),
                                         record_of(4, peaked_at(40, 16.0, kept.size()))};
    const SiteResponse response = site_response("SLOW", records);
    const SiteResponseColumns table = site_response_columns(response);
    ASSERT_EQ(table.columns[0].size(), HV_FREQUENCY_COUNT);
    const std::vector<double>& slow = table.columns.back();
    for (std::size_t j = 0; j < HV_FREQUENCY_COUNT; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(std::isnan(slow[j]), j >= kept.size());
        EXPECT_FALSE(std::isnan(table.columns[1][j]));
    }
    EXPECT_NEAR(table.columns[1][40], std::exp((3.0 * std::log(2.0) + std::log(16.0)) / 4.0), 1e-12);
    EXPECT_EQ(response.statistics.estimate->counts[kept.size()], 3u);
}

// Fewer than three events: the curves that exist, the note as the summary, the statistics' columns
// empty; a current event that is not among the cached records is drawn but counts for nothing.
TEST(SiteResponse, FewerThanThreeEventsKeepTheCurvesAndSayWhy) {
    const std::vector<StationHvRecord> records{record_of(1, peaked_at(30, 3.0)),
                                               record_of(2, peaked_at(60, 5.0))};
    const StationHvRecord uncached = record_of(20, peaked_at(45, 9.0));
    for (const std::size_t count : {0u, 1u, 2u}) {
        SCOPED_TRACE(count);
        const std::vector<StationHvRecord> some(records.begin(), records.begin() + count);
        const SiteResponse response = site_response("FEW", some, uncached);
        EXPECT_EQ(site_response_summary(response), "at least 3 events are needed for a site estimate");
        EXPECT_EQ(response.events.size(), count);
        ASSERT_TRUE(response.current.has_value());
        EXPECT_FALSE(response.current_in_statistics);
        EXPECT_DOUBLE_EQ(response.current->f0_hz, hv_grid_hz()[45]);
        const SiteResponseColumns table = site_response_columns(response);
        ASSERT_EQ(table.columns.size(), 4 + count);
        for (std::size_t k = 1; k < 4; ++k) {
            for (const double v : table.columns[k]) EXPECT_TRUE(std::isnan(v));
        }
    }
}

}  // namespace
}  // namespace analysis
