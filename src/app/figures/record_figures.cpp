/*
 * Draws one component of a station's record as a line chart in JSON. The peaks are worked out by
 * the caller: the selected one sets the y axis and the rounding of the drawn values, the reference
 * one only travels along in the layout's "meta".
 */
#include <cmath>
#include <cstdio>

#include "app/figures/dashboard_figures.h"
#include "app/figures/display_series.h"
#include "app/figures/figure_style.h"
#include "app/figures/plot_values.h"

namespace app {
namespace {

constexpr double RECORD_LINE_WIDTH = 0.7;
constexpr int MAX_Y_TICKS = 3;
constexpr const char* MINUS_SIGN = "\u2212";
// Drawn times to the nanosecond, record values to seven digits of the chart's range.
constexpr int TIME_DECIMALS = 9;
constexpr int RECORD_DIGITS = 7;

}  // namespace

Json record_y_axis(double peak) {
    Json axis = {{"range", {-peak, peak}}};
    // Without a positive finite peak there are no ends to label, so the ticks are left to the
    // chart library, three at most.
    if (!std::isfinite(peak) || peak <= 0.0) {
        axis["nticks"] = MAX_Y_TICKS;
        return axis;
    }
    // The library, held to three ticks, often finds no round value inside a small range and labels only
    // 0; ticks at the range's ends make the amplitude readable at a glance.
    char text[32];
    // Labels are rounded to two digits while the ticks stay at the exact peak: 0.01234 is labelled
    // "0.012" and 123.4 "1.2e+02".
    std::snprintf(text, sizeof text, "%.2g", peak);
    const std::string label(text);
    axis["tickmode"] = "array";
    axis["tickvals"] = {-peak, 0, peak};
    axis["ticktext"] = {MINUS_SIGN + label, "0", label};
    return axis;
}

Json record_figure(const data_service::Event& event, std::size_t selected, std::size_t component,
                   const std::string& reference_name, const ChartPeaks& peaks, analysis::Quantity quantity,
                   const data_service::ComponentRows* values) {
    const auto& station = event.stations.at(selected);
    const std::string direction = data_service::COMPONENTS.at(component);
    // A null `values` means the event's stored record. Rows passed in must belong to the same
    // station, as they are drawn against its times.
    const data_service::ComponentRows& rows = values ? *values : event.records.at(selected);
    const Series drawn = display_series(event.times.at(selected), rows.at(component));
    const QuantityText& text = quantity_text(quantity);

    // The peak sets the decimals of y: 0.25 with seven digits gives 7 decimals, 250 gives 4.
    Json trace = {
        {"type", "scatter"},
        {"mode", "lines"},
        {"x", plot_array(drawn.x, TIME_DECIMALS)},
        {"y", plot_array(drawn.y, decimals_for_peak(peaks.selected_record, RECORD_DIGITS))},
        {"line", {{"color", data_service::COLORS.at(component)}, {"width", RECORD_LINE_WIDTH}}},
        {"name", station.name + " - " + direction},
    };
    Json figure = {
        {"data", Json::array({std::move(trace)})},
        {"layout",
         {{"title", {{"text", std::string(text.title) + " - " + station.name + " - dir " + direction}}},
          {"xaxis", {{"title", {{"text", "t (s)"}}}}},
          {"yaxis", {{"title", {{"text", text.axis}}}}}}},
    };
    style_figure(figure);
    // Title and y axis are given only in part here; their texts were set above and have to survive
    // the merge, which follows the common style.
    merge_layout(figure["layout"],
                 {{"margin", {{"l", 52}, {"r", 10}, {"t", 34}, {"b", 34}}},
                  {"title", {{"font", {{"size", 13}}}}},
                  {"legend",
                   {{"orientation", "h"}, {"font", {{"size", 9}}}, {"x", 1}, {"xanchor", "right"}, {"y", 1}}},
                  {"meta",
                   {{"reference_station", reference_name},
                    {"reference_y_range", {-peaks.reference_record, peaks.reference_record}}}},
                  {"yaxis", record_y_axis(peaks.selected_record)}});
    return figure;
}

}  // namespace app
