/*
 * Builds the card's Plotly figure: the model's median curve with its one-sigma band, and the
 * stations' observed values on logarithmic axes. gmm_figure() samples the curve from the
 * comparison, adds the stations and the selected one as separate traces, then applies the common
 * style and merges the card's own layout over it. The layout's meta also carries the CSV link and
 * the export names, built from the same choices as the chart. blank_gmm_figure() gives the same
 * axes with a hint when there is nothing to compare.
 */
#include "app/gmm_card/gmm_figure.h"

#include <cmath>

#include "app/figures/figure_style.h"
#include "app/gmm_card/gmm_card.h"
#include "app/gmm_card/gmm_choices.h"
#include "app/gmm_card/gmm_csv.h"
#include "common/number_format.h"

namespace app {
namespace {

constexpr const char* STATION_COLOUR = "#2563eb";
constexpr const char* SELECTED_COLOUR = "#ffd60a";
constexpr const char* MEDIAN_COLOUR = "#1e3a8a";
constexpr const char* BAND_COLOUR = "rgba(37,99,235,0.14)";
constexpr const char* HINT_COLOUR = "#94a3b8";
constexpr int STATION_MARKER_SIZE = 9;
constexpr int SELECTED_MARKER_SIZE = 15;
// Without an event the axes span the model's distances and the accelerations of local events.
constexpr double BLANK_LOG10_DISTANCE_MAX = 2.30103;  // 1 to 200 km
constexpr double BLANK_LOG10_VALUE_MIN = -4.0;        // 0.0001 to 1 g
// The legend sits under the distance axis, where it covers neither the band nor a station.
constexpr int LEGEND_ROOM_PX = 86;

std::string y_title(const ground_motion::GmmMeasure& measure) {
    return analysis::gmm_measure_name(measure) + " (" + analysis::gmm_measure_unit(measure) + ")";
}

// Shared by the blank and the filled figure, so the axes keep their type and distance title when
// an event is loaded.
Json log_layout(const std::string& title, const std::string& y_axis_title) {
    return {{"title", {{"text", title}}},
            {"xaxis", {{"type", "log"}, {"title", {{"text", GMM_X_TITLE}}}}},
            {"yaxis", {{"type", "log"}, {"exponentformat", "power"}, {"title", {{"text", y_axis_title}}}}}};
}

// The hover of a station: name, distance, value and residual.
std::string station_hover(const ground_motion::GmmMeasure& measure) {
    // Plotly fills the placeholders for each point from text, x, y and customdata. Entry 1 of
    // customdata is the residual text that station_trace() stores, and the empty extra tag hides
    // the box with the trace name.
    return "%{text}<br>R: %{x:.1f} km<br>" + analysis::gmm_measure_name(measure) + ": %{y:.4g} " +
           analysis::gmm_measure_unit(measure) + "<br>residual: %{customdata[1]}<extra></extra>";
}

// The flag sets only the look and the name; which stations are drawn depends on the list. An empty
// list gives a trace without points.
Json station_trace(const data_service::Event& event, const analysis::GmmComparison& comparison,
                   const std::vector<const analysis::StationComparison*>& stations, bool selected) {
    Json x = Json::array(), y = Json::array(), text = Json::array(), custom = Json::array();
    for (const analysis::StationComparison* station : stations) {
        x.push_back(station->distance_km);
        y.push_back(station->observed);
        text.push_back(event.stations.at(station->station).name);
        // The order matters: the hover template reads the residual at position 1, and position 0
        // holds the index into event.stations.
        custom.push_back(Json::array({station->station, gmm_residual_text(station->residual)}));
    }
    Json marker = {{"size", selected ? SELECTED_MARKER_SIZE : STATION_MARKER_SIZE},
                   {"color", selected ? SELECTED_COLOUR : STATION_COLOUR},
                   {"line", {{"color", selected ? "#172033" : "#ffffff"}, {"width", 1}}}};
    return {{"type", "scatter"},
            {"mode", "markers"},
            {"name", selected ? "Selected station" : "Stations"},
            {"x", std::move(x)},
            {"y", std::move(y)},
            {"text", std::move(text)},
            {"customdata", std::move(custom)},
            {"marker", std::move(marker)},
            {"hovertemplate", station_hover(comparison.choices.measure)}};
}

}  // namespace

Json blank_gmm_figure() {
    Json figure = {{"data", Json::array()}, {"layout", log_layout(GMM_CARD_TITLE, "PGA (g)")}};
    style_figure(figure);
    // Merged after style_figure(), so that the fixed ranges and the hint are laid over the common
    // style. With no data to scale to, the axes need ranges of their own. The hint is placed in
    // paper coordinates, where 0.5 and 0.5 are the middle of the plot whatever the axes show.
    merge_layout(figure["layout"],
                 {{"xaxis", {{"range", Json::array({0.0, BLANK_LOG10_DISTANCE_MAX})}}},
                  {"yaxis", {{"range", Json::array({BLANK_LOG10_VALUE_MIN, 0.0})}}},
                  {"annotations", Json::array({{{"text", GMM_EMPTY_HINT},
                                                {"xref", "paper"},
                                                {"yref", "paper"},
                                                {"x", 0.5},
                                                {"y", 0.5},
                                                {"showarrow", false},
                                                {"font", {{"color", HINT_COLOUR}, {"size", 13}}}}})}});
    return figure;
}

Json gmm_figure(const data_service::Event& event, const analysis::GmmComparison& comparison,
                std::optional<std::size_t> selected) {
    const std::vector<double> distances = analysis::gmm_curve_distances(comparison);
    Json median = Json::array(), upper = Json::array(), lower = Json::array();
    // One prediction per distance fills all three arrays, so they stay the same length as x and
    // point i of each belongs to distance i.
    for (const double distance : distances) {
        const ground_motion::GmmPrediction prediction = analysis::gmm_prediction_at(comparison, distance);
        median.push_back(prediction.median());
        // The band is symmetric in log10, hence on this axis: a median of 0.1 and a sigma of 0.3
        // span from 0.0501 to 0.1995.
        upper.push_back(std::pow(10.0, prediction.log10_median + prediction.sigma));
        lower.push_back(std::pow(10.0, prediction.log10_median - prediction.sigma));
    }
    const Json x = distances;
    const std::string unit = analysis::gmm_measure_unit(comparison.choices.measure);

    // These point into comparison.stations, which outlives them because the traces copy the values
    // before the function returns.
    std::vector<const analysis::StationComparison*> all;
    std::vector<const analysis::StationComparison*> highlighted;
    for (const analysis::StationComparison& station : comparison.stations) {
        all.push_back(&station);
        // The selected station goes into both lists, and its larger marker is drawn over the
        // ordinary one. If nothing is selected, or the selected station has no entry in the
        // comparison, the list stays empty.
        if (selected && station.station == *selected) highlighted.push_back(&station);
    }

    Json traces = Json::array();
    // The lower edge has to come directly before the upper one, because "tonexty" fills towards
    // the previous trace. It has no visible line and no legend entry of its own.
    traces.push_back({{"type", "scatter"},
                      {"mode", "lines"},
                      {"name", "Median ÷ 10<sup>σ</sup>"},
                      {"x", x},
                      {"y", std::move(lower)},
                      {"line", {{"width", 0}, {"color", BAND_COLOUR}}},
                      {"showlegend", false},
                      {"hoverinfo", "skip"}});
    // This trace carries the fill and stands for the whole band in the legend, hence the ×/÷ in
    // its name.
    traces.push_back({{"type", "scatter"},
                      {"mode", "lines"},
                      {"name", "Median ×/÷ 10<sup>σ</sup>"},
                      {"x", x},
                      {"y", std::move(upper)},
                      {"fill", "tonexty"},
                      {"fillcolor", BAND_COLOUR},
                      {"line", {{"width", 0}, {"color", BAND_COLOUR}}},
                      {"hoverinfo", "skip"}});
    // Added after the band so that the line is drawn on top of the fill; the stations follow for
    // the same reason.
    traces.push_back({{"type", "scatter"},
                      {"mode", "lines"},
                      {"name", "Median"},
                      {"x", x},
                      {"y", std::move(median)},
                      {"line", {{"width", 2}, {"color", MEDIAN_COLOUR}}},
                      {"hovertemplate", "R: %{x:.3g} km<br>median: %{y:.4g} " + unit + "<extra></extra>"}});
    traces.push_back(station_trace(event, comparison, all, false));
    // Added even when empty, so the figure has five traces in the same order whatever the
    // selection.
    traces.push_back(station_trace(event, comparison, highlighted, true));

    const std::string title = std::string(GMM_CARD_TITLE) + " - " +
                              analysis::gmm_measure_name(comparison.choices.measure) + " - site " +
                              analysis::gmm_site_name(comparison.choices.site);
    Json figure = {{"data", std::move(traces)},
                   {"layout", log_layout(title, y_title(comparison.choices.measure))}};
    style_figure(figure);
    // Merged last so that the legend, margin and meta settings go over the common style. The
    // negative y puts the legend below the plot, and the bottom margin makes room for it. The
    // query keys in csv_url must match those read by register_gmm_csv_route(), and the values are
    // the option texts its parsers accept. export_name follows the pattern of the CSV's file name
    // without the extension, so that a picture and its table sort together.
    merge_layout(figure["layout"],
                 {{"hovermode", "closest"},
                  {"legend",
                   {{"orientation", "h"},
                    {"x", 0.0},
                    {"xanchor", "left"},
                    {"y", -0.2},
                    {"yanchor", "top"},
                    {"traceorder", "normal"},
                    {"font", {{"size", 10}}}}},
                  {"margin", {{"b", LEGEND_ROOM_PX}}},
                  {"meta",
                   {{"csv_url", std::string(GMM_CSV_ROUTE) + "?event=" + event.name + "&measure=" +
                                    analysis::gmm_measure_value_text(comparison.choices.measure) +
                                    "&site=" + gmm_site_value_text(comparison.choices.site)},
                    // The exported picture: named after the event and the measure, titled with both.
                    {"export_name", event.name + "_gmm_" +
                                        analysis::gmm_measure_value_text(comparison.choices.measure) +
                                        "_site_" + gmm_site_value_text(comparison.choices.site)},
                    {"export_title",
                     title + " - " + event.name + " - M " + viewer::format_general(event.magnitude)}}}});
    return figure;
}

}  // namespace app
