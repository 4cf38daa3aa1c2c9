#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "data_service/event.h"
#include "ground_motion/hv_ratio.h"
#include "ground_motion/volcanic_gmm.h"

// What the parameter index keeps of one record: the values views across events read, computed once from
// the loaded event with the model card's own definitions.
namespace analysis {

struct MeasureValues {
    ground_motion::GmmMeasure measure;
    // EW, NS, UD; none where the model card has no value (a spectrum that does not reach the period).
    std::array<std::optional<double>, 3> components;
};

struct RecordValues {
    std::string station;
    double epicentral_distance_km = 0.0;
    double hypocentral_distance_km = 0.0;
    std::vector<MeasureValues> measures;   // every measure of the model, in its order
    ground_motion::SmoothedComponents hv;  // empty when the record has no spectrum to give
};

struct EventValues {
    std::string name;
    double magnitude = 0.0;
    double depth_km = 0.0;
    std::vector<RecordValues> records;  // in the event's station order
};

EventValues event_values(const data_service::Event& event);

}  // namespace analysis
