/*
 * Turns the chart-control values sent by the page into typed choices, and builds the drop-down
 * options that offer them. The readers here compare text exactly and fall back to a default on a
 * mismatch, so an option's value and its reader must keep using the same constant, table or
 * percent list.
 */
#include "app/figures/chart_choices.h"

#include <array>

#include "app/figures/station_analysis.h"

namespace app {
namespace {

// The order must follow the Quantity enumerators: quantity_text casts an enumerator to an index
// here, and quantity_value casts an index back.
constexpr std::array<QuantityText, 3> QUANTITIES = {{
    {"acceleration", "Acceleration", "Acceleration time history", "Acc (g)", "acceleration (g)"},
    {"velocity", "Velocity", "Velocity time history", "Vel (cm/s)", "velocity (cm/s)"},
    {"displacement", "Displacement", "Displacement time history", "Disp (cm)", "displacement (cm)"},
}};

// Borrows the string held inside the JSON value, so the pointer lasts only as long as that value;
// null for any other type, so a JSON number 5 is not read as "5".
const std::string* text_of(const nlohmann::json& value) {
    return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

}  // namespace

const QuantityText& quantity_text(Quantity quantity) { return QUANTITIES.at(static_cast<std::size_t>(quantity)); }

Quantity quantity_value(const nlohmann::json& value) {
    if (const std::string* text = text_of(value)) {
        for (std::size_t k = 0; k < QUANTITIES.size(); ++k) {
            if (*text == QUANTITIES[k].value) return static_cast<Quantity>(k);
        }
    }
    return Quantity::Acceleration;
}

SpectraDamping damping_value(const nlohmann::json& value) {
    if (const std::string* text = text_of(value)) {
        for (const int percent : COMPUTED_DAMPING_PERCENT) {
            if (*text == std::to_string(percent)) return percent;
        }
    }
    // FILE_DAMPING_VALUE needs no case of its own: "file" equals no percent text and ends here.
    return std::nullopt;
}

Smoothing smoothing_value(const nlohmann::json& value) {
    const std::string* text = text_of(value);
    return text && *text == KONNO_OHMACHI_VALUE ? Smoothing::KonnoOhmachi : Smoothing::None;
}

nlohmann::json quantity_options() {
    nlohmann::json options = nlohmann::json::array();
    for (const QuantityText& q : QUANTITIES) options.push_back({{"label", q.label}, {"value", q.value}});
    return options;
}

nlohmann::json damping_options() {
    nlohmann::json options = nlohmann::json::array({{{"label", "5 % (spectrum file)"}, {"value", FILE_DAMPING_VALUE}}});
    for (const int percent : COMPUTED_DAMPING_PERCENT) {
        options.push_back(
            {{"label", std::to_string(percent) + " % (computed)"}, {"value", std::to_string(percent)}});
    }
    return options;
}

nlohmann::json smoothing_options() {
    return nlohmann::json::array({{{"label", "No smoothing"}, {"value", NO_SMOOTHING_VALUE}},
                                  {{"label", "Konno–Ohmachi (b = 40)"}, {"value", KONNO_OHMACHI_VALUE}}});
}

}  // namespace app
