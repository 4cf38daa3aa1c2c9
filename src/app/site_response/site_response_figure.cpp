/*
 * Builds the Plotly JSON of the H/V chart, either blank or for one station. Traces are pushed from
 * back to front: the f0 band and line, the single events, the σ band, the mean and last the
 * current event. log_axis_array prepares the curves for the logarithmic axes, while ratio_extent
 * gives the f0 traces their height. Both figures are styled first and then have their own layout
 * settings merged in.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "app/figures/figure_style.h"
#include "app/site_response/site_response_card.h"
#include "common/number_format.h"

namespace app {
namespace {

constexpr const char* EVENT_COLOUR = "rgba(100,116,139,0.45)";
constexpr const char* MEAN_COLOUR = "#1e3a8a";
constexpr const char* BAND_COLOUR = "rgba(37,99,235,0.16)";
constexpr const char* CURRENT_COLOUR = "#ea580c";
constexpr const char* F0_COLOUR = "#047857";
constexpr const char* F0_BAND_COLOUR = "rgba(4,120,87,0.10)";
constexpr const char* HINT_COLOUR = "#94a3b8";
constexpr double EVENT_LINE_WIDTH = 0.8;
constexpr double MEAN_LINE_WIDTH = 2.6;
constexpr double CURRENT_LINE_WIDTH = 2.0;
constexpr double F0_LINE_WIDTH = 1.5;
// Bottom margin for the horizontal legend, which hangs below the axes at y = -0.22; adjust the two
// together.
constexpr int LEGEND_ROOM_PX = 70;
// Without a station the axes span the H/V grid and ratios of 0.1 to 10.
constexpr double BLANK_LOG10_RATIO = 1.0;
constexpr int F0_DECIMALS = 2;
constexpr int DRAWN_DIGITS = 6;

// The hover of a curve: its event, the frequency and the ratio.
std::string curve_hover(const std::string& event_id) {
    // The empty extra tag at the end removes the box with the trace name that Plotly would
    // otherwise show beside the hover.
    return event_id + "<br>f: %{x:.3g} Hz<br>H/V: %{y:.3g}<extra></extra>";
}

// On these logarithmic axes Plotly reads a range as powers of ten, while the data stay plain
// values.
Json log_layout(const std::string& title) {
    return {{"title", {{"text", title}}},
            {"xaxis", {{"type", "log"}, {"title", {{"text", SITE_RESPONSE_X_TITLE}}}}},
            {"yaxis", {{"type", "log"}, {"title", {{"text", SITE_RESPONSE_Y_TITLE}}}}}};
}

// Positive values for a logarithmic axis, each to DRAWN_DIGITS significant digits (the chart needs no
// more, and 120 curves stay a small answer); an absent one is a gap. The CSV keeps every digit.
Json log_axis_array(const std::vector<double>& values) {
    Json array = Json::array();
    for (const double v : values) {
        // Written as a negation so that NaN fails as well, since every comparison with it is
        // false. Pushing null instead of skipping keeps the array's length, so x and y stay paired
        // point by point.
        if (!(v > 0.0 && std::isfinite(v))) {
            array.push_back(nullptr);
            continue;
        }
        // `scale` is the place value of the last digit kept. For 12.345678 the floor of the
        // logarithm is 1, so scale is 10^(1-5) = 0.0001; the quotient 123456.78 rounds to 123457,
        // which gives 12.3457.
        const double scale = std::pow(10.0, std::floor(std::log10(v)) - (DRAWN_DIGITS - 1));
        array.push_back(std::round(v / scale) * scale);
    }
    return array;
}

// The hover shows the event identifier whatever `name` says, so a curve stays identifiable when
// its legend text is generic or has a suffix.
Json curve_trace(const analysis::SiteResponseEvent& event, const std::string& name, const char* colour,
                 double width) {
    return {{"type", "scatter"},
            {"mode", "lines"},
            {"name", name},
            {"x", log_axis_array(event.curve.frequencies_hz)},
            {"y", log_axis_array(event.curve.ratios)},
            {"line", {{"color", colour}, {"width", width}}},
            {"hovertemplate", curve_hover(event.event_id)}};
}

// The smallest and largest ratio drawn, for the vertical extent of f0's line and band.
std::pair<double, double> ratio_extent(const analysis::SiteResponse& response) {
    // These starting values make the first usable ratio replace both bounds.
    double low = INFINITY, high = 0.0;
    const auto take = [&](const std::vector<double>& values) {
        for (const double v : values) {
            if (v > 0.0 && std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    };
    for (const auto& event : response.events) take(event.curve.ratios);
    // The current event may be missing from response.events, so it is taken on its own; taking it
    // twice changes nothing.
    if (response.current) take(response.current->curve.ratios);
    // `high` is still zero only if no positive finite ratio was found. `low` would then be
    // infinite, so the blank chart's 0.1 to 10 is returned instead.
    if (high == 0.0) return {std::pow(10.0, -BLANK_LOG10_RATIO), std::pow(10.0, BLANK_LOG10_RATIO)};
    return {low, high};
}

// Percent-encodes each byte outside the unreserved URL characters, so a space becomes %20 and a
// UTF-8 "é" becomes %C3%A9.
std::string csv_query_value(const std::string& text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    // The bytes must be unsigned: a negative char would make c >> 4 a negative index into HEX.
    for (const unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 0x0F];
        }
    }
    return encoded;
}

}  // namespace

Json blank_site_response_figure() {
    Json figure = {{"data", Json::array()}, {"layout", log_layout(SITE_RESPONSE_TITLE)}};
    style_figure(figure);
    // The ranges are exponents: -1 to 1 shows ratios from 0.1 to 10, and the frequency limits go
    // through log10 for the same reason. The hint sits at 0.5, 0.5 in paper coordinates, so it
    // stays centred whatever the axes show.
    merge_layout(figure["layout"],
                 {{"xaxis",
                   {{"range", Json::array({std::log10(ground_motion::HV_LOWEST_HZ),
                                           std::log10(ground_motion::HV_HIGHEST_HZ)})}}},
                  {"yaxis", {{"range", Json::array({-BLANK_LOG10_RATIO, BLANK_LOG10_RATIO})}}},
                  {"annotations", Json::array({{{"text", SITE_RESPONSE_EMPTY_HINT},
                                                {"xref", "paper"},
                                                {"yref", "paper"},
                                                {"x", 0.5},
                                                {"y", 0.5},
                                                {"showarrow", false},
                                                {"font", {{"color", HINT_COLOUR}, {"size", 13}}}}})}});
    return figure;
}

Json site_response_figure(const analysis::SiteResponse& response) {
    Json traces = Json::array();
    const auto [low, high] = ratio_extent(response);
    // Absent when there are no statistics to draw; the f0 traces, the σ band and the mean are then
    // left out, and only event curves remain.
    const auto& estimate = response.statistics.estimate;

    if (estimate) {
        // f0 ± σ (lognormal): a band from f0·e^−σ to f0·e^σ behind everything, its line at the median.
        const double f0 = estimate->f0_median_hz;
        // A σ that is not finite counts as zero, which narrows the band to the line at f0 and
        // keeps NaN out of the coordinates.
        const double sigma = std::isfinite(estimate->sigma_ln_f0) ? estimate->sigma_ln_f0 : 0.0;
        // With f0 = 2 Hz and σ = 0.1 the band runs from about 1.81 to 2.21 Hz, equally far to both
        // sides on the logarithmic axis.
        const double left = f0 * std::exp(-sigma);
        const double right = f0 * std::exp(sigma);
        // Five points walk round the rectangle and return to the first corner, so that "toself"
        // fills a closed shape. Hover is skipped to leave it to the curves.
        traces.push_back({{"type", "scatter"},
                          {"mode", "lines"},
                          {"name", "f0 ± σ"},
                          {"x", Json::array({left, right, right, left, left})},
                          {"y", Json::array({low, low, high, high, low})},
                          {"fill", "toself"},
                          {"fillcolor", F0_BAND_COLOUR},
                          {"line", {{"width", 0}, {"color", F0_BAND_COLOUR}}},
                          {"hoverinfo", "skip"}});
        traces.push_back({{"type", "scatter"},
                          {"mode", "lines"},
                          {"name", "f0 = " + viewer::format_fixed(f0, F0_DECIMALS) + " Hz"},
                          {"x", Json::array({f0, f0})},
                          {"y", Json::array({low, high})},
                          {"line", {{"color", F0_COLOUR}, {"width", F0_LINE_WIDTH}, {"dash", "dash"}}},
                          {"hovertemplate", "f0 (median): %{x:.3g} Hz<extra></extra>"}});
    }

    // Each event thin and grey, named in its hover; one legend entry stands for them all.
    bool first = true;
    for (const analysis::SiteResponseEvent& event : response.events) {
        // The current event is drawn last in its own colour; without this skip it would also
        // appear in grey underneath.
        if (response.current && response.current->event_id == event.event_id) continue;
        Json trace = curve_trace(event, event.event_id, EVENT_COLOUR, EVENT_LINE_WIDTH);
        // `first` is cleared only after a trace is really drawn, so a skipped current event at the
        // head of the list does not use up the legend entry. The shared legend group lets a click
        // on that entry switch all the grey curves together.
        if (first) trace["name"] = "Other events";
        trace["legendgroup"] = "events";
        trace["showlegend"] = first;
        first = false;
        traces.push_back(std::move(trace));
    }

    if (estimate) {
        const Json x = log_axis_array(response.statistics.frequencies_hz);
        // The lower edge must come directly before the upper one: "tonexty" fills towards the
        // preceding trace, so a trace pushed between them would bend the band. This edge stays out
        // of the legend, where the upper edge stands for the whole band.
        traces.push_back({{"type", "scatter"},
                          {"mode", "lines"},
                          {"name", "mean − σ"},
                          {"x", x},
                          {"y", log_axis_array(estimate->lower_hv)},
                          {"line", {{"width", 0}, {"color", BAND_COLOUR}}},
                          {"showlegend", false},
                          {"hoverinfo", "skip"}});
        traces.push_back({{"type", "scatter"},
                          {"mode", "lines"},
                          {"name", "Mean ± 1σ"},
                          {"x", x},
                          {"y", log_axis_array(estimate->upper_hv)},
                          {"fill", "tonexty"},
                          {"fillcolor", BAND_COLOUR},
                          {"line", {{"width", 0}, {"color", BAND_COLOUR}}},
                          {"hoverinfo", "skip"}});
        // Pushed after the band, so the fill does not tint the line.
        traces.push_back({{"type", "scatter"},
                          {"mode", "lines"},
                          {"name", "Mean H/V"},
                          {"x", x},
                          {"y", log_axis_array(estimate->mean_hv)},
                          {"line", {{"color", MEAN_COLOUR}, {"width", MEAN_LINE_WIDTH}}},
                          {"hovertemplate", "mean<br>f: %{x:.3g} Hz<br>H/V: %{y:.3g}<extra></extra>"}});
    }
    if (response.current) {
        // The suffix tells the reader whether the highlighted curve contributes to the mean and σ
        // drawn with it.
        const std::string suffix =
            response.current_in_statistics ? " (this event)" : " (this event, not counted)";
        traces.push_back(curve_trace(*response.current, response.current->event_id + suffix, CURRENT_COLOUR,
                                     CURRENT_LINE_WIDTH));
    }

    // Counts response.events alone, so a current event held only in response.current does not
    // raise the number in the title.
    const std::size_t count = response.events.size();
    const std::string title = std::string(SITE_RESPONSE_TITLE) + " (H/V) - " + response.station + " - " +
                              std::to_string(count) + (count == 1 ? " event" : " events");
    Json figure = {{"data", std::move(traces)}, {"layout", log_layout(title)}};
    style_figure(figure);
    // The merge follows style_figure so that these settings have the last word. The "meta" entry
    // draws nothing itself; it carries the CSV address and the export names along with the figure.
    // The address holds only the station code, percent-encoded, so the route computes the table
    // anew from the cache.
    merge_layout(figure["layout"],
                 {{"hovermode", "closest"},
                  {"legend",
                   {{"orientation", "h"},
                    {"x", 0.0},
                    {"xanchor", "left"},
                    {"y", -0.22},
                    {"yanchor", "top"},
                    {"traceorder", "normal"},
                    {"font", {{"size", 10}}}}},
                  {"margin", {{"b", LEGEND_ROOM_PX}}},
                  {"meta",
                   {{"csv_url",
                     std::string(SITE_RESPONSE_CSV_ROUTE) + "?station=" + csv_query_value(response.station)},
                    {"export_name", csv_file_name_part(response.station) + "_site_response_hv"},
                    {"export_title", title}}}});
    return figure;
}

}  // namespace app
