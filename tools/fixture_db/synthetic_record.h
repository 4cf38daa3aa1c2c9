#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace fixture {

class Random;

// Component order of every record and spectrum: EW, NS, UD.
inline constexpr std::size_t COMPONENT_COUNT = 3;
inline constexpr std::size_t UD = 2;

// Three components of ground acceleration in g, sampled every dt_s.
struct Record {
    double dt_s = 0.0;
    std::array<std::vector<double>, COMPONENT_COUNT> components;

    std::size_t samples() const { return components[0].size(); }
};

struct RecordSource {
    double magnitude = 0.0;
    double depth_km = 0.0;
    double distance_km = 0.0;  // epicentral
    double dt_s = 0.0;
    std::size_t samples = 0;
};

// Peak ground acceleration in g expected at a hypocentral distance, before station scatter.
double median_pga_g(double magnitude, double hypocentral_km);

// A local earthquake as an accelerometer sees it: band-limited noise under an envelope with a P onset,
// an S arrival by distance and an exponential coda, scaled so that each component peaks at an amplitude
// that grows with magnitude and falls with distance; the vertical is weaker than the horizontals.
Record synthesize_record(const RecordSource& source, Random& random);

}  // namespace fixture
