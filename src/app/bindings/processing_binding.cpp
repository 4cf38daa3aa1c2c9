#include "app/bindings/processing_binding.h"

#include <charconv>
#include <cmath>

#include "app/controls/chart_controls.h"
#include "app/figures/dashboard_figures.h"
#include "ground_motion/band_pass.h"

namespace app {
namespace {

constexpr const char* INPUTS_SHOWN = "bandpass-inputs";
constexpr const char* INPUTS_HIDDEN = "bandpass-inputs hidden";
constexpr const char* MISSING_CORNER = "Enter both corners in Hz.";
constexpr const char* IN_FORCE = "In force: ";
constexpr const char* AS_PUBLISHED_TEXT = "as published";
// Without a station the corners are checked against each other only.
constexpr double NO_STATION_DT = 1e-12;

// A number sent as a number or as its text.
std::optional<double> number_value(const nlohmann::json& value) {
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
    if (!mode.is_string() || mode.get_ref<const std::string&>() != BAND_PASS_VALUE) return {};
    const std::optional<double> low = number_value(low_hz);
    const std::optional<double> high = number_value(high_hz);
    if (!low || !high) return {std::nullopt, false, MISSING_CORNER};
    const std::optional<double> n = number_value(order);
    const ground_motion::BandPass filter{*low, *high, n ? static_cast<int>(*n) : DEFAULT_ORDER};
    std::string problem = ground_motion::band_pass_problem(filter, dt > 0.0 ? dt : NO_STATION_DT);
    if (!problem.empty()) return {std::nullopt, false, std::move(problem)};
    return {filter, true, {}};
}

std::string processing_in_force_text(const analysis::Processing& kept, const analysis::Processing& applied) {
    if (applied) return IN_FORCE + analysis::processing_label(*applied);
    return kept ? std::string(IN_FORCE) + AS_PUBLISHED_TEXT : std::string();
}

void register_processing_choice(web::Dashboard& dashboard) {
    web::Binding binding;
    binding.name = "update_processing";
    binding.outputs = {{"processing", "data"},
                       {"processing-message", "children"},
                       {"bandpass-inputs", "className"},
                       {"processing-in-force", "children"}};
    // The corners arrive when an entry is completed (Enter, or leaving the field), never per keystroke.
    // The station and the event are inputs too: the kept choice is checked again against each station.
    binding.inputs = {{"processing-mode", "value"}, {"bandpass-low", "value"}, {"bandpass-high", "value"},
                      {"bandpass-order", "value"},  {"active-event", "data"},  {"station-dropdown", "value"}};
    binding.states = {{"processing", "data"}};
    binding.run_at_load = web::RunAtLoad::No;
    binding.handler = [](const web::CallContext& context) {
        const auto& in = context.inputs;
        const EventPtr event = event_from_cache(event_name_value(in.at(4)));
        const std::optional<long long> index = station_index_value(in.at(5));
        const data_service::Station* station = event && index && !event->stations.empty()
                                                   ? &event->stations[clamp_station(*event, *index)]
                                                   : nullptr;
        const bool control_changed =
            !context.triggered_by("active-event") && !context.triggered_by("station-dropdown");

        // The controls are read on every call, so that a station change also carries a completed entry
        // whose own answer it overtook.
        const ProcessingAnswer answer =
            read_processing(in.at(0), in.at(1), in.at(2), in.at(3), station ? station->dt_s : 0.0);
        analysis::Processing kept = processing_value(context.states.at(0));
        std::string message;
        web::Update store = web::no_update();
        if (answer.valid) {
            kept = answer.processing;
            // An unchanged store must not set the charts off again.
            if (processing_json(kept) != context.states.at(0)) store = web::Update(processing_json(kept));
        } else if (control_changed || !read_processing(in.at(0), in.at(1), in.at(2), in.at(3), 0.0).valid) {
            // The entry itself is wrong, or was just made for this station: say why it is not taken. Corners
            // that only a former station could take are answered below, for the choice kept.
            message = answer.message;
        }
        if (message.empty() && station) message = analysis::processing_refusal(kept, *station);
        const analysis::Processing applied =
            station ? analysis::processing_for_station(kept, *station) : kept;
        const bool band_pass =
            in.at(0).is_string() && in.at(0).get_ref<const std::string&>() == BAND_PASS_VALUE;
        return std::vector<web::Update>{std::move(store), message, band_pass ? INPUTS_SHOWN : INPUTS_HIDDEN,
                                        processing_in_force_text(kept, applied)};
    };
    dashboard.add_binding(std::move(binding));
}

}  // namespace app
