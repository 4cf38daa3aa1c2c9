/*
 * Builds the ids and texts of the ground motion parameter table and registers two bindings, one
 * for that table with its note and one for the Fourier chart. Each handler finds the event and
 * station, settles the processing for that station, asks for the station's analysis and turns it
 * into updates. The table's outputs and texts come from separate loops and are matched by position
 * alone: parameter rows by component, then rotated keys by column, then the note. A change to one
 * loop needs the same change in its partner.
 */
#include <charconv>
#include <string_view>

#include "app/bindings/processing_binding.h"
#include "app/figures/dashboard_figures.h"
#include "app/figures/engineering_figures.h"
#include "common/number_format.h"
#include "common/text.h"
#include "ground_motion/station_parameters.h"

namespace app {
namespace {

constexpr const char* EMPTY_CELL = "\u2014";
constexpr const char* PARAMETER_METHOD =
    ": trapezoid integration, velocity and displacement with their linear trend removed, g = 9.80665 m/s². "
    "Durations on the Arias build-up; Tm (Rathje et al., 1998) over 0.25–20 Hz of the Fourier spectrum.";
constexpr int ROTATED_DIGITS = 4;  // as the peaks of the single components

// Amplitudes span orders of magnitude between small and large events: they keep four significant
// digits; times keep a fixed number of decimals.
enum class Style { Significant, Fixed };

// How the page writes a parameter: four significant digits unless listed here.
struct RowFormat {
    const char* key;
    Style style;
    int digits;
};
constexpr int SIGNIFICANT_DIGITS = 4;
constexpr RowFormat FIXED_FORMATS[] = {
    {"d5-75", Style::Fixed, 2}, {"d5-95", Style::Fixed, 2},     {"bracketed", Style::Fixed, 2},
    {"tm", Style::Fixed, 3},    {"peak-time", Style::Fixed, 2},
};

// Compares characters, not pointers, by way of string_view. A key in FIXED_FORMATS that matches no
// column raises no error: the column meant by it falls back to four significant digits.
RowFormat row_format(const ground_motion::ParameterColumn& column) {
    for (const RowFormat& format : FIXED_FORMATS) {
        if (std::string_view(format.key) == column.key) return format;
    }
    return {column.key, Style::Significant, SIGNIFICANT_DIGITS};
}

std::string format_value(double value, Style style, int digits) {
    if (style == Style::Fixed) return viewer::format_fixed(value, digits);
    // Negative zero compares equal to 0.0 as well, so it is written without a sign.
    if (value == 0.0) return "0";
    // Four digits need at most 11 characters, as in "-1.235e+308". to_chars writes no terminator,
    // so the string is cut at result.ptr.
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string parameter_note(const analysis::Processing& applied) {
    // An empty choice means the record was used as stored. PARAMETER_METHOD starts with a colon so
    // that it can follow either wording.
    const std::string source =
        applied ? "Computed from the acceleration after a " + analysis::processing_label(*applied)
                : std::string("Computed from the stored acceleration");
    return source + PARAMETER_METHOD;
}

std::string rotated_cell_id(const std::string& key, std::size_t column) {
    // at() throws std::out_of_range for a column that does not exist instead of making up an id.
    return "gm-" + key + "-" + viewer::to_lower_ascii(analysis::ROTATED_COLUMNS.at(column));
}

// Gives one text for each rotated output, keys outside and columns inside. A null analysis changes
// no count: the same number of cells is returned, each holding the dash.
std::vector<std::string> rotated_cell_texts(const analysis::StationAnalysis* analysis) {
    std::vector<std::string> texts;
    for (const std::string& key : analysis::rotated_parameter_keys()) {
        for (std::size_t column = 0; column < analysis::ROTATED_COLUMNS.size(); ++column) {
            texts.push_back(analysis ? format_value(analysis::rotated_values(*analysis, key)[column],
                                                    Style::Significant, ROTATED_DIGITS)
                                     : EMPTY_CELL);
        }
    }
    return texts;
}

const std::vector<ParameterRow>& parameter_rows() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; the language makes this initialisation happen once even with several threads.
    static const std::vector<ParameterRow> rows = [] {
        std::vector<ParameterRow> list;
        for (const auto& column : ground_motion::parameter_columns())
            list.push_back({column.key, column.label});
        return list;
    }();
    return rows;
}

std::string parameter_cell_id(const ParameterRow& row, std::size_t component) {
    return std::string("gm-") + row.key + "-" +
           viewer::to_lower_ascii(data_service::COMPONENTS.at(component));
}

std::vector<std::string> parameter_cell_texts(const analysis::StationAnalysis* analysis) {
    std::vector<std::string> texts;
    for (const auto& column : ground_motion::parameter_columns()) {
        // The format belongs to the row, so it is looked up once and shared by the row's
        // components.
        const RowFormat format = row_format(column);
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
            texts.push_back(
                analysis ? format_value(column.value(analysis->measures()[c]), format.style, format.digits)
                         : EMPTY_CELL);
        }
    }
    return texts;
}

void register_engineering_figures(web::Dashboard& dashboard) {
    web::Binding table;
    table.name = "update_ground_motion";
    for (const ParameterRow& row : parameter_rows()) {
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c)
            table.outputs.push_back({parameter_cell_id(row, c), "children"});
    }
    for (const std::string& key : analysis::rotated_parameter_keys()) {
        for (std::size_t column = 0; column < analysis::ROTATED_COLUMNS.size(); ++column)
            table.outputs.push_back({rotated_cell_id(key, column), "children"});
    }
    table.outputs.push_back({"ground-motion-note", "children"});
    table.inputs = {{"active-event", "data"}, {"station-dropdown", "value"}, {"processing", "data"}};
    table.run_at_load = web::RunAtLoad::No;
    table.handler = [](const web::CallContext& context) {
        const EventPtr event = event_from_cache(event_name_value(context.inputs.at(0)));
        const std::optional<long long> index = station_index_value(context.inputs.at(1));
        // Both stay empty when no event or station is found. The cells then become dashes, the
        // note speaks of the stored acceleration, and the number of updates still equals the
        // number of outputs.
        analysis::StationAnalysisPtr analysis;
        analysis::Processing applied;
        // The station list must have an entry before an index is clamped into it, because the
        // result is used as a subscript at once.
        if (event && index && !event->stations.empty()) {
            const std::size_t selected = clamp_station(*event, *index);
            applied = analysis::processing_for_station(processing_value(context.inputs.at(2)),
                                                       event->stations[selected]);
            analysis = analysis::station_analysis(event, selected, applied);
        }
        // Same order as the outputs above: component cells, rotated cells, note.
        std::vector<std::string> texts = parameter_cell_texts(analysis.get());
        for (std::string& text : rotated_cell_texts(analysis.get())) texts.push_back(std::move(text));
        // The note gets the very value that went into the analysis, so it names the processing
        // behind the numbers shown.
        texts.push_back(parameter_note(applied));
        return std::vector<web::Update>(std::make_move_iterator(texts.begin()),
                                        std::make_move_iterator(texts.end()));
    };
    dashboard.add_binding(std::move(table));

    web::Binding fourier;
    fourier.name = "update_fourier";
    fourier.outputs = {{"fourier-plot", "figure"}};
    // Handlers read inputs by position: here smoothing is 2 and processing 3, while in the table
    // binding processing is 2.
    fourier.inputs = {{"active-event", "data"},
                      {"station-dropdown", "value"},
                      {"fourier-smoothing", "value"},
                      {"processing", "data"}};
    fourier.run_at_load = web::RunAtLoad::No;
    fourier.handler = [](const web::CallContext& context) {
        const EventPtr event = event_from_cache(event_name_value(context.inputs.at(0)));
        const std::optional<long long> index = station_index_value(context.inputs.at(1));
        // One output needs one update, so a missing selection is answered with a blank figure and
        // not with an empty list.
        if (!event || !index || event->stations.empty())
            return std::vector<web::Update>{blank_fourier_figure()};
        const std::size_t selected = clamp_station(*event, *index);
        const analysis::Processing applied = analysis::processing_for_station(
            processing_value(context.inputs.at(3)), event->stations[selected]);
        const analysis::StationAnalysisPtr analysis = analysis::station_analysis(event, selected, applied);
        // Smoothing is handed to the drawing only; the analysis is requested without it, so it
        // does not depend on the smoothing chosen.
        return std::vector<web::Update>{
            fourier_figure(*event, selected, *analysis, smoothing_value(context.inputs.at(2)))};
    };
    dashboard.add_binding(std::move(fourier));
}

}  // namespace app
