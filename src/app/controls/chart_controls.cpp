#include "app/controls/chart_controls.h"

#include <array>

#include "analysis/station_analysis.h"

namespace app {
namespace {

using analysis::HorizontalMeasure;
using analysis::Processing;
using analysis::Quantity;
using analysis::Smoothing;
using analysis::SpectraDamping;

constexpr std::array<QuantityText, 3> QUANTITIES = {{
    {"acceleration", "Acceleration", "Acceleration time history", "Acc (g)", "acceleration (g)"},
    {"velocity", "Velocity", "Velocity time history", "Vel (cm/s)", "velocity (cm/s)"},
    {"displacement", "Displacement", "Displacement time history", "Disp (cm)", "displacement (cm)"},
}};

const std::string* text_of(const nlohmann::json& value) {
    return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

struct MeasureText {
    analysis::HorizontalMeasure measure;
    const char* label;  // the option's label and value
};
constexpr std::array<MeasureText, 4> MEASURES = {{
    {analysis::HorizontalMeasure::AsRecorded, "As recorded"},
    {analysis::HorizontalMeasure::RotD50, "RotD50"},
    {analysis::HorizontalMeasure::RotD100, "RotD100"},
    {analysis::HorizontalMeasure::RotD50AndRotD100, "RotD50 and RotD100"},
}};

}  // namespace

const QuantityText& quantity_text(analysis::Quantity quantity) {
    return QUANTITIES.at(static_cast<std::size_t>(quantity));
}

analysis::Quantity quantity_value(const nlohmann::json& value) {
    if (const std::string* text = text_of(value)) {
        for (std::size_t k = 0; k < QUANTITIES.size(); ++k) {
            if (*text == QUANTITIES[k].value) return static_cast<analysis::Quantity>(k);
        }
    }
    return analysis::Quantity::Acceleration;
}

analysis::SpectraDamping damping_value(const nlohmann::json& value) {
    if (const std::string* text = text_of(value)) {
        for (const int percent : analysis::COMPUTED_DAMPING_PERCENT) {
            if (*text == std::to_string(percent)) return percent;
        }
    }
    return std::nullopt;
}

analysis::Smoothing smoothing_value(const nlohmann::json& value) {
    const std::string* text = text_of(value);
    return text && *text == KONNO_OHMACHI_VALUE ? analysis::Smoothing::KonnoOhmachi
                                                : analysis::Smoothing::None;
}

nlohmann::json quantity_options() {
    nlohmann::json options = nlohmann::json::array();
    for (const QuantityText& q : QUANTITIES) options.push_back({{"label", q.label}, {"value", q.value}});
    return options;
}

nlohmann::json damping_options() {
    nlohmann::json options =
        nlohmann::json::array({{{"label", "5 % (spectrum file)"}, {"value", FILE_DAMPING_VALUE}}});
    for (const int percent : analysis::COMPUTED_DAMPING_PERCENT) {
        options.push_back(
            {{"label", std::to_string(percent) + " % (computed)"}, {"value", std::to_string(percent)}});
    }
    return options;
}

nlohmann::json smoothing_options() {
    return nlohmann::json::array({{{"label", "No smoothing"}, {"value", NO_SMOOTHING_VALUE}},
                                  {{"label", "Konno–Ohmachi (b = 40)"}, {"value", KONNO_OHMACHI_VALUE}}});
}

analysis::HorizontalMeasure measure_value(const nlohmann::json& value) {
    if (const std::string* text = text_of(value)) {
        for (const MeasureText& entry : MEASURES) {
            if (*text == entry.label) return entry.measure;
        }
    }
    return analysis::HorizontalMeasure::AsRecorded;
}

analysis::Processing processing_value(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto number = [&](const char* key) -> std::optional<double> {
        const auto found = value.find(key);
        if (found == value.end() || !found->is_number()) return std::nullopt;
        return found->get<double>();
    };
    const auto low = number("low_hz");
    const auto high = number("high_hz");
    const auto order = number("order");
    if (!low || !high || !order) return std::nullopt;
    return ground_motion::BandPass{*low, *high, static_cast<int>(*order)};
}

nlohmann::json processing_json(const analysis::Processing& processing) {
    if (!processing) return nullptr;
    return {{"low_hz", processing->low_hz}, {"high_hz", processing->high_hz}, {"order", processing->order}};
}

nlohmann::json measure_options() {
    nlohmann::json options = nlohmann::json::array();
    for (const MeasureText& entry : MEASURES) {
        options.push_back(
            {{"label", entry.label},
             {"value",
              entry.measure == analysis::HorizontalMeasure::AsRecorded ? AS_RECORDED_VALUE : entry.label}});
    }
    return options;
}

nlohmann::json processing_options() {
    return nlohmann::json::array({{{"label", "As published"}, {"value", AS_PUBLISHED_VALUE}},
                                  {{"label", "Band-pass"}, {"value", BAND_PASS_VALUE}}});
}

nlohmann::json order_options() {
    return nlohmann::json::array({{{"label", "n = 2"}, {"value", 2}}, {{"label", "n = 4"}, {"value", 4}}});
}

}  // namespace app
