/*
 * Computes the Husid curve and the significant duration for each component and draws the curves in
 * one chart, with the durations in the legend names. The input is acceleration, either the event's
 * own record or rows passed by the caller. The layout is styled first and then adjusted by a
 * merge.
 */
#include "app/figures/dashboard_figures.h"
#include "app/figures/display_series.h"
#include "app/figures/figure_style.h"
#include "app/figures/plot_values.h"
#include "common/number_format.h"
#include "ground_motion/husid.h"

namespace app {
namespace {

constexpr double HUSID_LINE_WIDTH = 1.0;
constexpr int TIME_DECIMALS = 9;
constexpr int HUSID_DECIMALS = 6;
constexpr int DURATION_DECIMALS = 2;

}  // namespace

// A null `accelerations` selects the event's record. Rows passed instead are plotted against the
// event's times for that station, so they must keep its sampling.
Json husid_figure(const data_service::Event& event, std::size_t selected,
                  const data_service::ComponentRows* accelerations) {
    const auto& times = event.times.at(selected);
    const data_service::ComponentRows& rows = accelerations ? *accelerations : event.records.at(selected);
    Json traces = Json::array();
    for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
        // Durations come from the full record; only the drawn curve is thinned.
        const std::vector<double> curve = ground_motion::husid_curve(rows.at(c));
        // Works on `curve` and not on `drawn`, so thinning cannot shift the result.
        const ground_motion::SignificantDuration duration = ground_motion::significant_duration(times, curve);
        const Series drawn = display_series(times, curve);
        traces.push_back({
            {"type", "scatter"},
            {"mode", "lines"},
            {"x", plot_array(drawn.x, TIME_DECIMALS)},
            {"y", plot_array(drawn.y, HUSID_DECIMALS)},
            {"line", {{"color", data_service::COLORS[c]}, {"width", HUSID_LINE_WIDTH}}},
            {"name", std::string("DS(5\u201395) ") + data_service::COMPONENTS[c] + " = " +
                         viewer::format_fixed(duration.seconds(), DURATION_DECIMALS) + " s"},
        });
    }
    Json figure = {
        {"data", std::move(traces)},
        {"layout",
         {{"title", {{"text", "Husid plot and Significant Duration"}}},
          {"xaxis", {{"title", {{"text", "t (s)"}}}}},
          {"yaxis", {{"title", {{"text", "Husid plot"}}}, {"range", {0, 1}}}}}},
    };
    style_figure(figure);
    // Runs after style_figure so that these values prevail. The title object is merged by key, so
    // just its text changes, to a two-line form; the range is an array and is replaced whole.
    merge_layout(
        figure["layout"],
        {{"title", {{"text", "Husid plot and<br>Significant Duration"}}},
         {"legend",
          {{"x", 0.98}, {"xanchor", "right"}, {"y", 0.08}, {"yanchor", "bottom"}, {"font", {{"size", 9}}}}},
         {"yaxis", {{"range", {0, 1}}}}});
    return figure;
}

}  // namespace app
