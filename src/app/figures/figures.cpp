/*
 * Turns an event, a station index and the chosen chart settings into the eight dashboard outputs,
 * and registers the binding that serves them. A request goes from the handler through
 * update_dashboard, which reads the loose JSON values and fetches the event, to build_outputs.
 * That function draws the event's own values unless a choice departs from the defaults; then it
 * takes derived rows from the station analyses and replaces the matching peaks. Outputs are
 * matched by position, so build_outputs, empty_outputs and the binding's output list must keep one
 * order.
 */
#include "app/figures/figures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "analysis/station_analysis.h"
#include "app/bindings/processing_binding.h"
#include "app/figures/dashboard_figures.h"
#include "app/figures/figure_style.h"
#include "app/selection/event_cache.h"

namespace app {
namespace {

constexpr const char* EMPTY_TEXT = "\u2014";
// Stands in when no damping is chosen but a curve has to be computed: for a processed record and
// for the rotated spectra.
constexpr int FILE_DAMPING_PERCENT = 5;

// The negative infinity of empty rows and a peak that is not a number also become 1, since neither
// compares greater than zero.
double positive_or_one(double peak) { return peak > 0.0 ? peak : 1.0; }

// The largest value over the three rows, of magnitudes or of the values as they are; not a number as
// soon as one value is not a number.
enum class Magnitude { Absolute, AsIs };
double rows_peak(const data_service::ComponentRows& rows, Magnitude magnitude) {
    // Empty rows leave this start value as the result. For the values -3 and 2, Absolute gives 3
    // and AsIs gives 2.
    double peak = -std::numeric_limits<double>::infinity();
    for (const auto& row : rows) {
        for (const double value : row) {
            // Needs its own test: std::max would keep the old peak, because comparing with a value
            // that is not a number is false.
            if (std::isnan(value)) return value;
            peak = std::max(peak, magnitude == Magnitude::Absolute ? std::abs(value) : value);
        }
    }
    return peak;
}

// Fills the same slots as build_outputs, in the same order, with blank figures and placeholder
// texts. The quantity still sets the record titles and axes, so they follow the page's choice
// before a station is picked.
std::vector<Json> empty_outputs(analysis::Quantity quantity = analysis::Quantity::Acceleration) {
    const QuantityText& text = quantity_text(quantity);
    std::vector<Json> outputs;
    outputs.push_back(blank_map_figure());
    for (const char* direction : data_service::COMPONENTS) {
        outputs.push_back(blank_figure(std::string(text.title) + " - dir " + direction, "t (s)", text.axis));
    }
    outputs.push_back(blank_figure("Elastic acceleration spectra", "T (s)", "Sa (g)"));
    outputs.push_back(blank_figure("Husid plot and Significant Duration", "t (s)", "Husid plot"));
    outputs.emplace_back(EMPTY_TEXT);
    outputs.emplace_back("");
    return outputs;
}

// The three rows of a station in the chosen quantity.
const data_service::ComponentRows& quantity_rows(const data_service::Event& event,
                                                 analysis::Quantity quantity,
                                                 const analysis::StationAnalysis& analysis) {
    // The result is a reference, so the event and the analysis must stay alive while it is used.
    // Acceleration leaves the switch for the last return, which gives every path a result.
    switch (quantity) {
        case analysis::Quantity::Velocity:
            return analysis.velocity_cm_s();
        case analysis::Quantity::Displacement:
            return analysis.displacement_cm();
        case analysis::Quantity::Acceleration:
            break;
    }
    return analysis.accelerations(event);
}

// The largest value a rotated spectrum draws, or 0 when none is drawn.
double rotated_peak(const ground_motion::RotatedSpectra& spectra, analysis::HorizontalMeasure measure) {
    // Unlike rows_peak, a value that is not a number is skipped here, because std::max then keeps
    // the peak found so far. When the measure shows both curves, the higher one counts.
    double peak = 0.0;
    const auto over = [&](const std::vector<double>& values) {
        for (const double v : values) peak = std::max(peak, v);
    };
    if (analysis::shows_rotd50(measure)) over(spectra.rotd50_g);
    if (analysis::shows_rotd100(measure)) over(spectra.rotd100_g);
    return peak;
}

// Builds the eight outputs; `owner` (the event's shared pointer) is needed only for choices other than
// the defaults, whose values come from the station analyses.
std::vector<Json> build_outputs(const data_service::Event* event, std::optional<long long> station_index,
                                const std::string& star_data_uri, const analysis::ChartChoices& kept_choices,
                                const EventPtr* owner) {
    // The test for stations also protects clamp_station, which needs at least one.
    if (!event || !station_index || event->stations.empty()) return empty_outputs(kept_choices.quantity);
    const std::size_t selected = clamp_station(*event, *station_index);
    // A processing kept from another station is drawn only where it suits this station's sampling.
    analysis::ChartChoices choices = kept_choices;
    choices.processing = analysis::processing_for_station(kept_choices.processing, event->stations[selected]);
    const std::size_t reference = reference_station_index(*event, selected);
    const std::string& reference_name = event->stations[reference].name;
    // These peaks come from the event's own rows; the blocks below overwrite those whose curves
    // are replaced by derived ones.
    ChartPeaks peaks = chart_peaks(*event, selected, reference);
    const auto& station = event->stations[selected];
    const std::string exported = export_text(*event, station);

    analysis::StationAnalysisPtr selected_analysis;
    analysis::StationAnalysisPtr reference_analysis;
    // With the default choices both analyses stay null, every block that depends on them is
    // skipped, and the event's own values are drawn.
    const bool derived = choices.quantity != analysis::Quantity::Acceleration || choices.damping ||
                         choices.measure != analysis::HorizontalMeasure::AsRecorded || choices.processing;
    if (derived && owner && *owner) {
        selected_analysis = analysis::station_analysis(*owner, selected, choices.processing);
        // The reference station is scaled as it is drawn when picked: the kept processing is checked
        // against its own sampling, which may differ from the selected station's.
        reference_analysis =
            reference == selected
                ? selected_analysis
                : analysis::station_analysis(
                      *owner, reference,
                      analysis::processing_for_station(kept_choices.processing, event->stations[reference]));
    }
    // Null means that the record figures draw the event's own accelerations. A change of damping
    // or measure alone leaves it null, since neither alters the records.
    const data_service::ComponentRows* values = nullptr;
    if ((choices.quantity != analysis::Quantity::Acceleration || choices.processing) && selected_analysis) {
        values = &quantity_rows(*event, choices.quantity, *selected_analysis);
        // Velocity, displacement or processed rows have their own size, so the acceleration peaks
        // taken above no longer fit them.
        peaks.selected_record = positive_or_one(rows_peak(*values, Magnitude::Absolute));
        peaks.reference_record = positive_or_one(
            rows_peak(quantity_rows(*event, choices.quantity, *reference_analysis), Magnitude::Absolute));
    }
    // A processed record has no spectrum file of its own: its 5 % curve is computed.
    const analysis::SpectraDamping damping = choices.damping ? choices.damping
                                             : choices.processing
                                                 ? analysis::SpectraDamping(FILE_DAMPING_PERCENT)
                                                 : std::nullopt;
    // Declared outside the block because `computed` holds a bare pointer into it, which has to
    // stay valid until spectra_figure has run. The same holds for `rotated_spectra` and `rotated`
    // below.
    std::shared_ptr<const data_service::ComponentRows> damped;
    std::optional<ComputedSpectra> computed;
    // An explicitly chosen 5 % is computed as well; the event's own spectra are drawn only when
    // `damping` is empty.
    if (damping && selected_analysis) {
        damped = selected_analysis->damped_spectra(*event, *damping);
        computed = ComputedSpectra{
            *damping, damped.get(),
            choices.processing ? analysis::processing_label(*choices.processing) : std::string()};
        peaks.reference_spectrum = positive_or_one(
            rows_peak(*reference_analysis->damped_spectra(*event, *damping), Magnitude::AsIs));
    }
    std::shared_ptr<const ground_motion::RotatedSpectra> rotated_spectra;
    std::optional<RotatedCurves> rotated;
    if (choices.measure != analysis::HorizontalMeasure::AsRecorded && selected_analysis) {
        const int percent = damping.value_or(FILE_DAMPING_PERCENT);
        rotated_spectra = selected_analysis->rotated_spectra(*event, percent);
        rotated = RotatedCurves{choices.measure, percent, rotated_spectra.get()};
        // Raises the component peak and never lowers it, so both kinds of curve are covered: 0.8
        // with a rotated peak of 0.9 gives 0.9, with 0.7 it stays 0.8.
        peaks.reference_spectrum =
            std::max(peaks.reference_spectrum,
                     rotated_peak(*reference_analysis->rotated_spectra(*event, percent), choices.measure));
    }
    // Follows the rows really drawn, not the wish: without an analysis the figures show
    // accelerations and have to be labelled so.
    const analysis::Quantity drawn_quantity = values ? choices.quantity : analysis::Quantity::Acceleration;

    std::vector<Json> outputs;
    outputs.reserve(8);
    outputs.push_back(map_figure(*event, selected, star_data_uri));
    // What was drawn from a processed record says so under its title.
    const analysis::Processing drawn_processing = selected_analysis ? choices.processing : std::nullopt;
    for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
        outputs.push_back(record_figure(*event, selected, c, reference_name, peaks, drawn_quantity, values));
        name_processing(outputs.back(), drawn_processing);
    }
    outputs.push_back(spectra_figure(*event, selected, reference_name, peaks, exported, computed, rotated));
    name_processing(outputs.back(), drawn_processing);
    // The Husid plot is built from accelerations whichever quantity the records show, so only a
    // processing changes its source; null selects the event's own record.
    outputs.push_back(husid_figure(
        *event, selected,
        choices.processing && selected_analysis ? &selected_analysis->accelerations(*event) : nullptr));
    name_processing(outputs.back(), drawn_processing);
    outputs.emplace_back(station_text(station));
    outputs.emplace_back(exported);
    return outputs;
}

}  // namespace

// With five stations, -2 gives 0 and 9 gives 4. The event must have a station: an empty list would
// put the upper bound below the lower one, which std::clamp does not allow.
std::size_t clamp_station(const data_service::Event& event, long long station_index) {
    const long long last = static_cast<long long>(event.stations.size()) - 1;
    return static_cast<std::size_t>(std::clamp(station_index, 0LL, last));
}

// The first station bearing the name stored with the event's maximum PGA wins. If none matches,
// the selected station serves as its own reference.
std::size_t reference_station_index(const data_service::Event& event, std::size_t selected) {
    const auto& stations = event.stations;
    const auto found = std::find_if(stations.begin(), stations.end(), [&](const auto& station) {
        return station.name == event.max_pga.station;
    });
    return found == stations.end() ? selected : static_cast<std::size_t>(found - stations.begin());
}

// Records swing to both sides of zero, so their magnitudes count, while spectra are taken as they
// are. An index outside the event's rows throws std::out_of_range.
ChartPeaks chart_peaks(const data_service::Event& event, std::size_t selected, std::size_t reference) {
    return {positive_or_one(rows_peak(event.records.at(selected), Magnitude::Absolute)),
            positive_or_one(rows_peak(event.records.at(reference), Magnitude::Absolute)),
            positive_or_one(rows_peak(event.spectra.at(reference), Magnitude::AsIs))};
}

// Passes no owner, so no station analysis is requested; the default choices need none.
std::vector<Json> dashboard_outputs(const data_service::Event* event, std::optional<long long> station_index,
                                    const std::string& star_data_uri) {
    return build_outputs(event, station_index, star_data_uri, analysis::ChartChoices{}, nullptr);
}

// The shared pointer itself is handed on because station_analysis takes it; an empty one leads to
// the empty outputs.
std::vector<Json> dashboard_outputs(const EventPtr& event, std::optional<long long> station_index,
                                    const std::string& star_data_uri, const analysis::ChartChoices& choices) {
    return build_outputs(event.get(), station_index, star_data_uri, choices, &event);
}

// Anything but a non-empty string counts as no event chosen.
std::optional<std::string> event_name_value(const Json& value) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
    return value.get<std::string>();
}

// Accepts integers, whole floating-point numbers and decimal text: 3, 3.0 and "3" all give 3,
// while 3.5, "3a", "+3" and an empty string give nothing. The range is left to clamp_station.
std::optional<long long> station_index_value(const Json& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Within 1e15 a double still holds every whole number exactly, and the cast to long long
        // cannot overflow.
        if (!std::isfinite(number) || number != std::trunc(number) || std::abs(number) > 1e15)
            return std::nullopt;
        return static_cast<long long>(number);
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        long long index = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
        // from_chars stops at the first character it cannot use, so the end position must be
        // checked to refuse "12a"; a number too large for long long sets the error.
        if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
        return index;
    }
    return std::nullopt;
}

std::vector<Json> update_dashboard(const Json& event_name, const Json& station_index,
                                   const std::string& star_data_uri, const analysis::ChartChoices& choices) {
    // Held for the whole call: another request may evict the event meanwhile.
    const EventPtr event = event_from_cache(event_name_value(event_name));
    return dashboard_outputs(event, station_index_value(station_index), star_data_uri, choices);
}

void register_dashboard_figures(web::Dashboard& dashboard, const StartupState& state) {
    web::Binding binding;
    binding.name = "update_dashboard";
    // Paired by position with the vector from build_outputs; moving an entry here without moving
    // it there would send a figure to the wrong element.
    binding.outputs = {{"map-plot", "figure"},       {"record-ew", "figure"},
                       {"record-ns", "figure"},      {"record-ud", "figure"},
                       {"spectra-plot", "figure"},   {"husid-plot", "figure"},
                       {"station-info", "children"}, {"spectra-export-info", "children"}};
    // The handler reads these by index, 0 to 5, so a new input belongs at the end or the indices
    // below must change too.
    binding.inputs = {{"active-event", "data"},     {"station-dropdown", "value"},
                      {"record-quantity", "value"}, {"spectra-damping", "value"},
                      {"spectra-measure", "value"}, {"processing", "data"}};
    binding.run_at_load = web::RunAtLoad::Yes;
    // Captures a copy of the star, so the handler does not depend on `state` outliving this call.
    binding.handler = [star = state.epicentre_star](const web::CallContext& context) {
        const auto& inputs = context.inputs;
        // The smoothing is fixed because none of these eight outputs reads it; it matters to the
        // Fourier chart.
        const analysis::ChartChoices choices{quantity_value(inputs.at(2)), damping_value(inputs.at(3)),
                                             analysis::Smoothing::None, measure_value(inputs.at(4)),
                                             processing_value(inputs.at(5))};
        std::vector<Json> outputs = update_dashboard(inputs.at(0), inputs.at(1), star, choices);
        // Moves the figures into the updates, which spares a copy of their long data arrays.
        return std::vector<web::Update>(std::make_move_iterator(outputs.begin()),
                                        std::make_move_iterator(outputs.end()));
    };
    dashboard.add_binding(std::move(binding));
}

}  // namespace app
