/*
 * Turns the comparison of an event with the ground-motion model into the card's texts and residual
 * table, and binds them to the page. The binding's handler fetches the event from the cache and
 * passes it with the raw control values to gmm_card_outputs(). That function resolves the
 * selection and choices, runs the comparison once and hands the same result to the figure,
 * summary, note and table, so the four agree. Outputs and inputs are matched by position, so their
 * order in the binding and in the code must change together.
 */
#include "app/gmm_card/gmm_card.h"

#include <cmath>
#include <cstdio>

#include "app/figures/dashboard_figures.h"
#include "app/gmm_card/gmm_choices.h"
#include "app/gmm_card/gmm_figure.h"
#include "app/selection/event_cache.h"
#include "common/number_format.h"

namespace app {
namespace {

constexpr int DISTANCE_DECIMALS = 1;
constexpr int RESIDUAL_DECIMALS = 3;
constexpr int SIGMA_DECIMALS = 2;
constexpr int VALUE_DIGITS = 4;
constexpr int MODEL_SIGMA_DECIMALS = 4;
constexpr int RATIO_DIGITS = 3;

// The g format counts significant digits, drops trailing zeros and turns to an exponent for very
// small or large values. With 4 digits, 0.0123456 gives "0.01235" and 0.00001234567 gives
// "1.235e-05". The buffer has ample room for the 3 or 4 digits used here.
std::string significant(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// Only the plus is added here, and zero gets one too; a negative value brings its own minus from
// format_fixed.
std::string signed_fixed(double value, int decimals) {
    return (value >= 0.0 ? "+" : "") + viewer::format_fixed(value, decimals);
}

// Why no station has a value: the spectra end before the model's period, or no value is positive.
std::string no_value_text(const analysis::GmmComparison& comparison, const std::string& measure) {
    const ground_motion::GmmMeasure& chosen = comparison.choices.measure;
    std::string text = "No station has a value of " + measure;
    // Only a spectral measure can lie beyond the spectra. With a chosen period of 2 s and spectra
    // ending at 1 s, the text names 1 s as the end; a longest period of 0 reads as no spectra at
    // all.
    if (chosen.kind == ground_motion::GmmMeasureKind::Sa && comparison.longest_period_s < chosen.period_s) {
        if (comparison.longest_period_s > 0.0)
            return text + ": the stations' spectra end at " +
                   viewer::format_general(comparison.longest_period_s) + " s.";
        return text + ": the stations have no spectra.";
    }
    // Reached for every other kind of measure, and for a spectral one whose period the spectra do
    // cover.
    return text + ": no station has a positive value of it.";
}

// Reads the form the comparison has settled on instead of testing the depth again, so the text
// cannot disagree with the calculation.
std::string form_text(const analysis::GmmComparison& comparison) {
    return comparison.form == ground_motion::FocalDepthForm::Shallow
               ? "shallow form (focal depth below 5 km)"
               : "deep form (focal depth of 5 km or more)";
}

}  // namespace

std::string gmm_summary_text(const analysis::GmmComparison& comparison) {
    std::string text =
        "Lanzano & Luzi (2020), volcanic areas in Italy. The catalogue's duration magnitude " +
        viewer::format_general(comparison.magnitude) + " is used as the model's magnitude. Depth " +
        viewer::format_fixed(comparison.depth_km, DISTANCE_DECIMALS) + " km: " + form_text(comparison) +
        ". Site class " + analysis::gmm_site_name(comparison.choices.site) +
        " for every station; σ = " + viewer::format_fixed(comparison.sigma, MODEL_SIGMA_DECIMALS) +
        " and τ = " + viewer::format_fixed(comparison.tau, MODEL_SIGMA_DECIMALS) +
        " (log10). The stations' values are those of the records as published, whatever the "
        "processing choice.";
    const std::string measure = analysis::gmm_measure_name(comparison.choices.measure);
    // The optional mean is empty when there is nothing to average; the settings above are still
    // shown, followed by the reason.
    if (!comparison.mean_residual) return text + "\n" + no_value_text(comparison, measure);
    const ground_motion::GmmResidual& mean = *comparison.mean_residual;
    // The residual is a log10 ratio, so raising 10 to it gives a plain factor: a mean of 0.301
    // reads as 2 times the median, and -0.301 as 0.5 times.
    return text + "\nEvent mean residual " + gmm_event_residual_text(mean) +
           ", against the between-event τ: the stations recorded on average " +
           significant(std::pow(10.0, mean.log10), RATIO_DIGITS) + " times the model's median " + measure +
           ".";
}

std::string gmm_residual_text(const ground_motion::GmmResidual& residual) {
    return signed_fixed(residual.log10, RESIDUAL_DECIMALS) + " (" +
           signed_fixed(residual.sigma_units, SIGMA_DECIMALS) + " σ)";
}

// The event mean uses the same struct as a station, but its sigma_units counts multiples of τ. The
// type does not tell the two apart, so the caller must pick the function with the right symbol.
std::string gmm_event_residual_text(const ground_motion::GmmResidual& residual) {
    return signed_fixed(residual.log10, RESIDUAL_DECIMALS) + " (" +
           signed_fixed(residual.sigma_units, SIGMA_DECIMALS) + " τ)";
}

std::string gmm_range_note(const analysis::GmmComparison& comparison) {
    return comparison.outside_data_range ? GMM_RANGE_NOTE : "";
}

// The comparison must come from this same event, because its station indices are looked up in
// event.stations and at() throws on one that is out of range.
nlohmann::json gmm_residual_table(const data_service::Event& event, const analysis::GmmComparison& comparison,
                                  std::optional<std::size_t> selected) {
    nlohmann::json rows = nlohmann::json::array();
    for (const analysis::StationComparison& station : comparison.stations) {
        // The index and the selected flag stay a number and a boolean for the page to act on; the
        // measured values are already rounded texts.
        rows.push_back({{"station", station.station},
                        {"name", event.stations.at(station.station).name},
                        {"distance", viewer::format_fixed(station.distance_km, DISTANCE_DECIMALS)},
                        {"observed", significant(station.observed, VALUE_DIGITS)},
                        {"median", significant(station.prediction.median(), VALUE_DIGITS)},
                        {"residual", signed_fixed(station.residual.log10, RESIDUAL_DECIMALS)},
                        {"sigma_units", signed_fixed(station.residual.sigma_units, SIGMA_DECIMALS)},
                        {"selected", selected && *selected == station.station}});
    }
    // The mean starts as null and is replaced below only if the comparison has one, so the key is
    // present either way.
    nlohmann::json table = {{"measure", analysis::gmm_measure_name(comparison.choices.measure)},
                            {"unit", analysis::gmm_measure_unit(comparison.choices.measure)},
                            {"rows", std::move(rows)},
                            {"mean", nullptr}};
    if (comparison.mean_residual) {
        table["mean"] = {
            {"residual", signed_fixed(comparison.mean_residual->log10, RESIDUAL_DECIMALS)},
            {"tau_units", signed_fixed(comparison.mean_residual->sigma_units, SIGMA_DECIMALS) + " τ"}};
    }
    return table;
}

// Returns the values in the order of binding.outputs: figure, summary, note, table.
std::vector<web::Update> gmm_card_outputs(const data_service::Event* event,
                                          const nlohmann::json& station_index, const nlohmann::json& measure,
                                          const nlohmann::json& site) {
    // A missing event and an event without stations are treated alike, before anything reads the
    // stations.
    if (!event || event->stations.empty()) return {blank_gmm_figure(), "", "", nullptr};
    // Stays empty when the page's value holds no index, and then nothing is highlighted. Any index
    // it does hold goes through clamp_station first.
    std::optional<std::size_t> selected;
    if (const std::optional<long long> index = station_index_value(station_index))
        selected = clamp_station(*event, *index);
    const analysis::GmmComparison comparison =
        analysis::compare_with_gmm(*event, {gmm_measure_value(measure), gmm_site_value(site)});
    return {gmm_figure(*event, comparison, selected), gmm_summary_text(comparison),
            gmm_range_note(comparison), gmm_residual_table(*event, comparison, selected)};
}

void register_gmm_card(web::Dashboard& dashboard) {
    web::Binding binding;
    binding.name = "update_gmm_card";
    binding.outputs = {{"gmm-plot", "figure"},
                       {"gmm-summary", "children"},
                       {"gmm-note", "children"},
                       {"gmm-residuals", "data"}};
    // The handler reads these by position, 0 to 3, so a new input belongs at the end or the
    // handler must change as well.
    binding.inputs = {{"active-event", "data"},
                      {"station-dropdown", "value"},
                      {"gmm-measure", "value"},
                      {"gmm-site-class", "value"}};
    binding.run_at_load = web::RunAtLoad::No;
    binding.handler = [](const web::CallContext& context) {
        const auto& inputs = context.inputs;
        // Held for the whole call: another request may evict the event meanwhile.
        const EventPtr event = event_from_cache(event_name_value(inputs.at(0)));
        // The pointer may be null if the event is not in the cache; gmm_card_outputs() then
        // returns the blank card.
        return gmm_card_outputs(event.get(), inputs.at(1), inputs.at(2), inputs.at(3));
    };
    dashboard.add_binding(std::move(binding));
}

}  // namespace app
