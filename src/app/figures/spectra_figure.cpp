/*
 * Draws a station's acceleration spectra, either those of the spectrum file or computed ones, with
 * optional RotD50 and RotD100 curves on top. Every curve uses the station's file periods, put into
 * ascending order once and applied to each row of values, so computed rows must hold one value per
 * file period in the file's order. Where file and computed curves can be compared, both are drawn
 * and the note under the chart states their largest difference.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/figures/dashboard_figures.h"
#include "app/figures/figure_style.h"
#include "common/number_format.h"
#include "ground_motion/period_order.h"

namespace app {
namespace {

constexpr double SPECTRUM_LINE_WIDTH = 1.0;
// Limits the visible range only; longer periods are still in the traces.
constexpr double PERIOD_AXIS_MAX_S = 2.0;
// Leaves 5 % above the reference peak: 0.40 g gives a range up to 0.42 g.
constexpr double REFERENCE_HEADROOM = 1.05;

// "%{x}" is the period as the chart prints it; the trace name goes to the hover label's side box.
constexpr const char* SPECTRUM_HOVER = "T: %{x} s<br>Sa: %{y:.6g} g<extra>%{fullData.name}</extra>";

constexpr int FILE_DAMPING_PERCENT = 5;
constexpr const char* FILE_CURVE_DASH = "dot";
constexpr double PERCENT = 100.0;
constexpr const char* PSA_NOTE =
    "Computed: pseudo-spectral acceleration, \u03c9\u00b2 \u00d7 peak relative displacement";
constexpr const char* ROTD50_COLOR = "#16a34a";
constexpr const char* ROTD100_COLOR = "#9333ea";
// The RotD100 hover names the angle at which it was found.
constexpr const char* ROTD100_HOVER =
    "T: %{x} s<br>Sa: %{y:.6g} g<br>angle: %{customdata:.0f}° from EW towards "
    "NS<extra>%{fullData.name}</extra>";
// The note on computed spectra goes under the period axis, clear of the curves.
constexpr int NOTE_DEPTH_PX = 50;  // below the plot area: under the tick labels and the axis title
constexpr int NOTE_LINE_PX = 14;
constexpr int NOTE_MARGIN_PX = 6;

}  // namespace

// For each component the largest gap at any period is divided by the file curve's peak, and the
// worst component counts. The gap and the peak may lie at different periods: a gap of 0.006 g
// against a peak of 0.40 g gives 1.5 %.
double spectra_difference_percent(const data_service::ComponentRows& file,
                                  const data_service::ComponentRows& computed) {
    double largest = 0.0;
    for (std::size_t c = 0; c < file.size(); ++c) {
        double peak = 0.0;
        double difference = 0.0;
        // Stops at the shorter row, so values without a partner do not count.
        for (std::size_t i = 0; i < file[c].size() && i < computed[c].size(); ++i) {
            peak = std::max(peak, std::abs(file[c][i]));
            difference = std::max(difference, std::abs(computed[c][i] - file[c][i]));
        }
        // A component whose file curve is zero throughout, or empty, is skipped, as there is no
        // peak to divide by.
        if (peak > 0.0) largest = std::max(largest, PERCENT * difference / peak);
    }
    return largest;
}

Json spectra_figure(const data_service::Event& event, std::size_t selected, const std::string& reference_name,
                    const ChartPeaks& peaks, const std::string& export_info,
                    const std::optional<ComputedSpectra>& computed,
                    const std::optional<RotatedCurves>& rotated) {
    const auto& station = event.stations.at(selected);
    const auto& periods = event.periods.at(selected);
    const auto& file_spectra = event.spectra.at(selected);
    // Only a reference, so the computed rows must outlive this call.
    const auto& spectra = computed ? *computed->rows : file_spectra;

    // Spectrum files are normally in ascending period order; any other order is drawn sorted, since a
    // line through unordered periods would zigzag across the chart.
    const std::vector<std::size_t> order = ground_motion::ascending_period_order(periods);

    // Holds indices applied to the x and y values alike: periods 0.2, 0.1, 0.3 are read in the
    // order 1, 0, 2. The sorted x values are built once and copied into each trace.
    Json x = Json::array();
    for (const std::size_t i : order) x.push_back(periods[i]);
    const auto line = [&](const std::vector<double>& values, const char* color, const std::string& name) {
        Json y = Json::array();
        // at() throws if a row is shorter than the period list, instead of reading past its end.
        for (const std::size_t i : order) y.push_back(values.at(i));
        return Json{
            {"type", "scatter"},
            {"mode", "lines"},
            {"x", x},
            {"y", std::move(y)},
            {"line", {{"color", color}, {"width", SPECTRUM_LINE_WIDTH}}},
            {"name", station.name + " - " + name},
            {"hovertemplate", SPECTRUM_HOVER},
        };
    };
    // Colour and name come from the same component index, so a component keeps its colour in the
    // file and computed versions.
    const auto curve = [&](const data_service::ComponentRows& rows, std::size_t c,
                           const std::string& suffix) {
        return line(rows.at(c), data_service::COLORS[c], data_service::COMPONENTS[c] + suffix);
    };
    Json traces = Json::array();
    std::string title = "Elastic acceleration spectra";
    // The file's spectra were computed by the database from the published record: they stand beside a
    // computed 5 % curve only when the record is as published.
    const bool beside_file =
        computed && computed->damping_percent == FILE_DAMPING_PERCENT && computed->processing.empty();
    if (!computed) {
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c)
            traces.push_back(curve(spectra, c, ""));
    } else {
        // For 5 the title ends in "- 5 % computed" and each computed curve's name in "(5 %)".
        const std::string damping = std::to_string(computed->damping_percent) + " %";
        title += " - " + damping + " computed";
        for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c)
            traces.push_back(curve(spectra, c, " (" + damping + ")"));
        if (beside_file) {
            for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
                // Same colour as the computed curve of this component; the dotted line and the
                // name tell them apart.
                Json file_curve = curve(file_spectra, c, " (file)");
                file_curve["line"]["dash"] = FILE_CURVE_DASH;
                traces.push_back(std::move(file_curve));
            }
        }
    }
    // Independent of `computed`: the rotated curves can also lie over the file's spectra alone,
    // which is why they carry their own damping in the name.
    if (rotated) {
        const std::string damping = " (" + std::to_string(rotated->damping_percent) + " %)";
        if (analysis::shows_rotd50(rotated->measure))
            traces.push_back(line(rotated->spectra->rotd50_g, ROTD50_COLOR, "RotD50" + damping));
        if (analysis::shows_rotd100(rotated->measure)) {
            Json rotd100 = line(rotated->spectra->rotd100_g, ROTD100_COLOR, "RotD100" + damping);
            Json angles = Json::array();
            // Angles follow the same order as the points, because the hover label picks the
            // customdata entry by point position. Unsorted angles would be shown at the wrong
            // periods.
            for (const std::size_t i : order) angles.push_back(rotated->spectra->rotd100_angle_deg.at(i));
            rotd100["customdata"] = std::move(angles);
            rotd100["hovertemplate"] = ROTD100_HOVER;
            traces.push_back(std::move(rotd100));
        }
    }
    Json figure = {
        {"data", std::move(traces)},
        {"layout",
         {{"title", {{"text", title}}},
          {"xaxis", {{"title", {{"text", "T (s)"}}}, {"range", {0, PERIOD_AXIS_MAX_S}}}},
          {"yaxis",
           {{"title", {{"text", "Sa (g)"}}}, {"exponentformat", "power"}, {"showexponent", "last"}}}}},
    };
    // The common style goes on first, then the legend place and the values for "meta" are merged
    // into the layout it leaves.
    style_figure(figure);
    merge_layout(
        figure["layout"],
        {{"legend",
          {{"x", 0.98}, {"xanchor", "right"}, {"y", 0.98}, {"yanchor", "top"}, {"font", {{"size", 10}}}}},
         {"meta",
          {{"reference_station", reference_name},
           {"reference_y_range", {0, REFERENCE_HEADROOM * peaks.reference_spectrum}},
           {"export_info", export_info}}},
         {"xaxis", {{"range", {0, PERIOD_AXIS_MAX_S}}}}});
    // File curves alone need no note; any computed or rotated curve does.
    if (computed || rotated) {
        std::string note = PSA_NOTE;
        if (beside_file) {
            // Both sets of rows are still in file order here, so comparing them index by index
            // pairs equal periods without sorting.
            const double difference = spectra_difference_percent(file_spectra, spectra);
            note += "<br>Dotted: spectrum file; largest difference " + viewer::format_fixed(difference, 1) +
                    " % of its peak";
        }
        // Must equal the number of lines in the note: the "<br>" above adds the second.
        const int lines = beside_file ? 2 : 1;
        // Anchored by its top edge to the bottom of the plot area and shifted down by a fixed
        // number of pixels, so the distance does not change with the chart's height.
        figure["layout"]["annotations"] = Json::array({{
            {"text", std::move(note)},
            {"xref", "paper"},
            {"yref", "paper"},
            {"x", 1.0},
            {"y", 0.0},
            {"xanchor", "right"},
            {"yanchor", "top"},
            {"yshift", -NOTE_DEPTH_PX},
            {"align", "right"},
            {"showarrow", false},
            {"font", {{"size", 10}}},
        }});
        Json& margin = figure["layout"]["margin"];
        // Makes the bottom margin deep enough for the note: 50 + 14 + 6 = 70 pixels for one line,
        // 84 for two. A longer note needs a larger count, or it runs out of the figure.
        margin["b"] = NOTE_DEPTH_PX + lines * NOTE_LINE_PX + NOTE_MARGIN_PX;
    }
    return figure;
}

}  // namespace app
