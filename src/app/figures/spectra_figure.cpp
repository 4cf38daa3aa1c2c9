#include <algorithm>
#include <numeric>

#include "app/figures/dashboard_figures.h"
#include "app/figures/period_order.h"
#include "app/figures/figure_style.h"

namespace app {
namespace {

constexpr double SPECTRUM_LINE_WIDTH = 1.0;
constexpr double PERIOD_AXIS_MAX_S = 2.0;
constexpr double REFERENCE_HEADROOM = 1.05;

// "%{x}" is the period as the chart prints it; the trace name goes to the hover label's side box.
constexpr const char* SPECTRUM_HOVER = "T: %{x} s<br>Sa: %{y:.6g} g<extra>%{fullData.name}</extra>";

}  // namespace

Json spectra_figure(const data_service::Event& event, std::size_t selected, const std::string& reference_name,
                    const ChartPeaks& peaks, const std::string& export_info) {
    const auto& station = event.stations.at(selected);
    const auto& periods = event.periods.at(selected);
    const auto& spectra = event.spectra.at(selected);

    // Spectrum files are normally in ascending period order; any other order is drawn sorted, since a
    // line through unordered periods would zigzag across the chart.
    const std::vector<std::size_t> order = ascending_period_order(periods);

    Json x = Json::array();
    for (const std::size_t i : order) x.push_back(periods[i]);
    Json traces = Json::array();
    for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
        Json y = Json::array();
        for (const std::size_t i : order) y.push_back(spectra.at(c).at(i));
        traces.push_back({
            {"type", "scatter"},
            {"mode", "lines"},
            {"x", x},
            {"y", std::move(y)},
            {"line", {{"color", data_service::COLORS[c]}, {"width", SPECTRUM_LINE_WIDTH}}},
            {"name", station.name + " - " + data_service::COMPONENTS[c]},
            {"hovertemplate", SPECTRUM_HOVER},
        });
    }
    Json figure = {
        {"data", std::move(traces)},
        {"layout",
         {{"title", {{"text", "Elastic acceleration spectra"}}},
          {"xaxis", {{"title", {{"text", "T (s)"}}}, {"range", {0, PERIOD_AXIS_MAX_S}}}},
          {"yaxis",
           {{"title", {{"text", "Sa (g)"}}}, {"exponentformat", "power"}, {"showexponent", "last"}}}}},
    };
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
    return figure;
}

}  // namespace app
