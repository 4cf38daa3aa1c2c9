#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "data_service/event.h"

// An event of the benchmarks: at each station noise under an onset–decay envelope, three components, and
// spectra over 0.01–10 s that follow the station's amplitude.
namespace bench {

struct SyntheticEventOptions {
    int stations = 25;
    double dt_s = 0.005;
    double duration_s = 90.0;
    int periods = 100;
    unsigned seed = 7;
    double distance_step_km = 1.5;  // station s lies s steps from the epicentre
    double attenuation = 0.0;       // station s has the amplitude 0.05 g / (1 + attenuation·s)
    bool as_written = false;        // values rounded as a record file holds them (seven digits)
};

// Seven significant digits, as a record file holds them.
inline double as_written(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6e", value);
    return std::strtod(text, nullptr);
}

inline data_service::Event synthetic_event(const SyntheticEventOptions& options) {
    data_service::Event event;
    event.name = "2024-05-20_18-10-00_UTC";
    std::mt19937 random(options.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const auto round = [&](double value) { return options.as_written ? as_written(value) : value; };
    const auto samples = static_cast<std::size_t>(options.duration_s / options.dt_s);
    for (int s = 0; s < options.stations; ++s) {
        data_service::Station station;
        station.name = "ST" + std::to_string(s);
        station.distance_km = options.distance_step_km * s;
        station.dt_s = options.dt_s;
        event.stations.push_back(station);
        const double amplitude = 0.05 / (1.0 + options.attenuation * s);
        std::vector<double> times(samples);
        data_service::ComponentRows record;
        for (std::size_t k = 0; k < samples; ++k) {
            const double t = static_cast<double>(k) * options.dt_s;
            times[k] = t;
            const double envelope = t < 5 ? 0.01 : std::exp(-(t - 5) / 15.0);
            for (auto& row : record) row.push_back(round(amplitude * envelope * noise(random)));
        }
        event.times.push_back(std::move(times));
        event.records.push_back(std::move(record));
        std::vector<double> periods;
        data_service::ComponentRows spectra;
        for (int p = 0; p < options.periods; ++p) {
            const double period = 0.01 * std::pow(1000.0, p / double(options.periods - 1));
            periods.push_back(period);
            for (auto& row : spectra) row.push_back(round(2.0 * amplitude / (1 + period)));
        }
        event.periods.push_back(std::move(periods));
        event.spectra.push_back(std::move(spectra));
    }
    return event;
}

}  // namespace bench
