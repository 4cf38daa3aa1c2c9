/*
 * Turns the band-pass controls of the page into a processing choice and registers the binding that
 * stores it. The handler looks up the sampling interval of the selected station, passes it with
 * the raw control values to read_processing, and splits the answer into three updates: the store,
 * the message and the class name that shows or hides the inputs.
 */
#include "app/figures/processing_choice.h"

#include <charconv>
#include <cmath>

#include "app/figures/dashboard_figures.h"
#include "ground_motion/band_pass.h"

namespace app {
namespace {

constexpr const char* INPUTS_SHOWN = "bandpass-inputs";
constexpr const char* INPUTS_HIDDEN = "bandpass-inputs hidden";
constexpr const char* MISSING_CORNER = "Enter both corners in Hz.";
// Without a station the corners are checked against each other only.
constexpr double NO_STATION_DT = 1e-12;

// A number sent as a number or as its text.
std::optional<double> number_value(const nlohmann::json& value) {
    // The whole text must be a number: "0.1" is accepted, while "0.1 Hz", " 0.1" and an empty text
    // give no value, since from_chars skips no leading blanks and must stop exactly at the end.
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

}  // namespace

ProcessingAnswer read_processing(const nlohmann::json& mode, const nlohmann::json& low_hz,
                                 const nlohmann::json& high_hz, const nlohmann::json& order, double dt) {
    // Any mode but the band-pass one yields the default answer: no processing, valid, no message.
    // Switching the filter off is thus a valid choice that empties the store.
    if (!mode.is_string() || mode.get_ref<const std::string&>() != BAND_PASS_VALUE) return {};
    const std::optional<double> low = number_value(low_hz);
    const std::optional<double> high = number_value(high_hz);
    if (!low || !high) return {std::nullopt, false, MISSING_CORNER};
    const std::optional<double> n = number_value(order);
    // A missing order falls back to the default, unlike a missing corner, which is refused above.
    // A fraction is cut off, so 4.7 becomes 4.
    const ground_motion::BandPass filter{*low, *high, n ? static_cast<int>(*n) : DEFAULT_ORDER};
    // With the stand-by interval of 1e-12 s half the sampling rate is 5e11 Hz, far above any
    // corner in practical use.
    std::string problem = ground_motion::band_pass_problem(filter, dt > 0.0 ? dt : NO_STATION_DT);
    if (!problem.empty()) return {std::nullopt, false, std::move(problem)};
    return {filter, true, {}};
}

void register_processing_choice(web::Dashboard& dashboard) {
    web::Binding binding;
    binding.name = "update_processing";
    binding.outputs = {{"processing", "data"}, {"processing-message", "children"}, {"bandpass-inputs", "className"}};
    binding.inputs = {{"processing-mode", "value"},
                      {"bandpass-low", "value"},
                      {"bandpass-high", "value"},
                      {"bandpass-order", "value"}};
    // The station is read, not followed: the choice stays when the station changes.
    binding.states = {{"active-event", "data"}, {"station-dropdown", "value"}, {"processing", "data"}};
    binding.run_at_load = web::RunAtLoad::No;
    binding.handler = [](const web::CallContext& context) {
        const auto& in = context.inputs;
        double dt = 0.0;
        const EventPtr event = event_from_cache(event_name_value(context.states.at(0)));
        const std::optional<long long> index = station_index_value(context.states.at(1));
        if (event && index && !event->stations.empty()) dt = event->stations[clamp_station(*event, *index)].dt_s;
        const ProcessingAnswer answer = read_processing(in.at(0), in.at(1), in.at(2), in.at(3), dt);
        // Taken from the mode and not from the answer, so the inputs stay visible while their
        // corners are being corrected.
        const bool band_pass = in.at(0).is_string() && in.at(0).get_ref<const std::string&>() == BAND_PASS_VALUE;
        // The store's present value arrives as the third state, which allows the comparison below.
        const nlohmann::json kept = processing_json(answer.processing);
        // An unchanged store must not set the charts off again.
        web::Update store = answer.valid && kept != context.states.at(2) ? web::Update(kept) : web::no_update();
        return std::vector<web::Update>{std::move(store), answer.message,
                                        band_pass ? INPUTS_SHOWN : INPUTS_HIDDEN};
    };
    dashboard.add_binding(std::move(binding));
}

}  // namespace app
