/*
 * Draws a station's Fourier amplitude spectra as one line per component on logarithmic axes. The
 * station analysis supplies either smoothed curves or raw spectra, and the raw ones pass through
 * display_series before they are written. Styling comes first and the axis settings are merged
 * last, so that the logarithmic type and the legend position prevail.
 */
#include <cmath>

#include "app/figures/dashboard_figures.h"
#include "app/figures/display_series.h"
#include "app/figures/engineering_figures.h"
#include "app/figures/figure_style.h"
#include "app/figures/plot_values.h"

namespace app {
namespace {

constexpr double FOURIER_LINE_WIDTH = 0.8;
constexpr int FREQUENCY_DECIMALS = 6;
constexpr int AMPLITUDE_DIGITS = 6;
constexpr const char* FOURIER_HOVER = "f: %{x:.4g} Hz<br>FAS: %{y:.4g} g·s<extra>%{fullData.name}</extra>";

// Amplitudes span many decades on a logarithmic axis: each keeps its own significant digits, so small
// ones are never rounded to zero.
Json significant_array(const std::vector<double>& values, int digits) {
    Json array = Json::array();
    for (const double v : values) {
        // JSON has no notation for infinity or not-a-number, so such a value is written as null.
        if (!std::isfinite(v)) {
            array.push_back(nullptr);
        } else if (v == 0.0) {
            // Zero is kept apart because its logarithm is negative infinity, which would make the
            // scale zero and the quotient not a number.
            array.push_back(0.0);
        } else {
            // The scale is the unit of the last kept digit. With 6 digits, 0.00123456789 has
            // exponent -3, so the scale is 1e-8; the quotient 123456.789 rounds to 123457 and
            // gives 0.00123457.
            const double scale = std::pow(10.0, std::floor(std::log10(std::abs(v))) - (digits - 1));
            array.push_back(std::round(v / scale) * scale);
        }
    }
    return array;
}

// Merges single keys, so the axis titles set earlier survive.
Json log_axes(Json figure) {
    merge_layout(
        figure["layout"],
        {{"xaxis", {{"type", "log"}}},
         {"yaxis", {{"type", "log"}, {"exponentformat", "power"}}},
         {"legend",
          {{"x", 0.02}, {"xanchor", "left"}, {"y", 0.02}, {"yanchor", "bottom"}, {"font", {{"size", 10}}}}}});
    return figure;
}

}  // namespace

Json blank_fourier_figure() { return blank_figure(FOURIER_TITLE, FOURIER_X_TITLE, FOURIER_Y_TITLE); }

Json fourier_figure(const data_service::Event& event, std::size_t selected,
                    const analysis::StationAnalysis& analysis, analysis::Smoothing smoothing) {
    const auto& station = event.stations.at(selected);
    // Null selects the raw spectra, and the title below tests the same pointer, so it names the
    // smoothing only when smoothed curves are drawn.
    const auto smoothed =
        smoothing == analysis::Smoothing::KonnoOhmachi ? analysis.smoothed_fourier() : nullptr;
    Json traces = Json::array();
    for (std::size_t c = 0; c < data_service::COMPONENTS.size(); ++c) {
        const auto& spectrum = analysis.fourier()[c];
        // Smoothed components share one list of centre frequencies, whereas each raw spectrum
        // brings its own.
        const Series drawn = smoothed ? Series{analysis.smoothing_centres_hz(), (*smoothed)[c]}
                                      : display_series(spectrum.frequencies_hz, spectrum.amplitudes);
        traces.push_back({
            {"type", "scatter"},
            {"mode", "lines"},
            {"x", plot_array(drawn.x, FREQUENCY_DECIMALS)},
            {"y", significant_array(drawn.y, AMPLITUDE_DIGITS)},
            {"line", {{"color", data_service::COLORS[c]}, {"width", FOURIER_LINE_WIDTH}}},
            {"name", station.name + " - " + data_service::COMPONENTS[c]},
            {"hovertemplate", FOURIER_HOVER},
        });
    }
    const std::string title =
        std::string(FOURIER_TITLE) + (smoothed ? " - Konno–Ohmachi (b = 40)" : "") + " - " + station.name;
    Json figure = {
        {"data", std::move(traces)},
        {"layout",
         {{"title", {{"text", title}}},
          {"xaxis", {{"title", {{"text", FOURIER_X_TITLE}}}}},
          {"yaxis", {{"title", {{"text", FOURIER_Y_TITLE}}}}}}},
    };
    style_figure(figure);
    name_processing(figure, analysis.processing());
    return log_axes(std::move(figure));
}

}  // namespace app
