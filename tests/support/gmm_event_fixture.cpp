#include "support/gmm_event_fixture.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace test_fixtures {
namespace {

using data_service::Event;

void add_station(Event& event, const std::string& name, double epicentral_km,
                 data_service::ComponentRows record, std::vector<double> periods,
                 data_service::ComponentRows spectra) {
    data_service::Station station;
    station.name = name;
    station.distance_km = epicentral_km;
    station.dt_s = 0.01;
    event.stations.push_back(station);
    std::vector<double> times;
    for (std::size_t k = 0; k < record[0].size(); ++k) times.push_back(0.01 * static_cast<double>(k));
    event.times.push_back(times);
    event.records.push_back(std::move(record));
    event.periods.push_back(std::move(periods));
    event.spectra.push_back(std::move(spectra));
}

// 20 s of a 2.5 Hz sine, whole cycles, `amplitude` g.
std::vector<double> sine(double amplitude) {
    std::vector<double> values;
    for (int k = 0; k < 2000; ++k)
        values.push_back(amplitude * std::sin(2.0 * std::numbers::pi * 2.5 * 0.01 * k));
    return values;
}

}  // namespace

Event gmm_event_fixture(double magnitude, double depth_km) {
    Event event;
    event.name = "2024-05-20_18-10-00_UTC";
    event.magnitude = magnitude;
    event.depth_km = depth_km;
    add_station(event, "NEAR", 4.0,
                {{{0.0, 0.01, -0.04, 0.02}, {0.0, -0.005, 0.01, 0.0}, {0.0, 0.1, 0.0, 0.0}}}, {0.1, 0.5, 0.2},
                {{{0.1, 0.02, 0.05}, {0.4, 0.08, 0.2}, {1.0, 1.0, 1.0}}});
    add_station(event, "FAR", 240.0, {sine(0.1), sine(0.025), sine(0.01)}, {0.5, 1.0},
                {{{0.01, 0.01}, {0.01, 0.01}, {0.01, 0.01}}});
    add_station(event, "FLAT", 20.0, {{{0.0, 0.0}, {0.0, 0.01}, {0.0, 0.01}}}, {0.1, 1.0},
                {{{0.0, 0.0}, {0.1, 0.1}, {0.1, 0.1}}});
    return event;
}

}  // namespace test_fixtures
