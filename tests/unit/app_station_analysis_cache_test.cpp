#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "analysis/station_analysis.h"

namespace {

using data_service::Event;

constexpr double DT_S = 0.005;
constexpr int SAMPLES = 18'001;  // 90 s: a full-size record
constexpr int STATIONS = 60;     // more than the bound holds the analyses of

// An event of many full-size stations (the same noisy record at each).
std::shared_ptr<const Event> large_event() {
    auto event = std::make_shared<Event>();
    event->name = "2024-05-20_18-10-00_UTC";
    data_service::ComponentRows record;
    std::vector<double> times;
    for (int k = 0; k < SAMPLES; ++k) {
        times.push_back(DT_S * k);
        for (std::size_t c = 0; c < record.size(); ++c)
            record[c].push_back(0.01 * std::sin(0.37 * k * (c + 1)) * std::exp(-0.0002 * k));
    }
    for (int s = 0; s < STATIONS; ++s) {
        data_service::Station station;
        station.name = "S" + std::to_string(s);
        station.dt_s = DT_S;
        event->stations.push_back(station);
        event->times.push_back(times);
        event->records.push_back(record);
        event->periods.push_back({0.1, 0.3, 1.0});
        event->spectra.push_back({{{0.1, 0.2, 0.1}, {0.1, 0.2, 0.1}, {0.1, 0.2, 0.1}}});
    }
    return event;
}

// Looking at station after station keeps the analyses within their bound in bytes, dropping the least
// recently used: a station looked at again and again stays, one looked at long ago is computed anew.
TEST(StationAnalysisCache, KeepsWithinItsBytesDroppingTheLeastRecentlyUsed) {
    analysis::reset_station_analyses();
    const auto event = large_event();
    const analysis::StationAnalysisPtr favourite = analysis::station_analysis(event, 0);
    const analysis::StationAnalysisPtr early = analysis::station_analysis(event, 1);
    // Velocity, displacement and Fourier spectra of three components of 18,001 samples.
    ASSERT_GT(favourite->bytes(), std::size_t{1'000'000});
    ASSERT_GT(favourite->bytes() * STATIONS, analysis::MAX_STATION_ANALYSIS_BYTES + 10 * favourite->bytes());

    for (std::size_t station = 2; station < STATIONS; ++station) {
        const analysis::StationAnalysisPtr analysis = analysis::station_analysis(event, station);
        EXPECT_EQ(analysis::station_analysis(event, 0), favourite);
        // The bound is kept before each new analysis joins.
        EXPECT_LE(analysis::station_analyses_bytes(),
                  analysis::MAX_STATION_ANALYSIS_BYTES + analysis->bytes());
    }
    EXPECT_GT(analysis::station_analyses_bytes(), analysis::MAX_STATION_ANALYSIS_BYTES / 2);
    EXPECT_EQ(analysis::station_analysis(event, 0), favourite);
    EXPECT_NE(analysis::station_analysis(event, 1), early);
    analysis::reset_station_analyses();
}

}  // namespace
