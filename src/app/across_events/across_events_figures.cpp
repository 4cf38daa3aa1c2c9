/*
 * Turns the fitted event and station terms into four Plotly figures, built as plain JSON. For each
 * chart across_events_figures has a helper turn the rows into traces, then passes these to
 * figure_of, which adds the shared frame, the zero line and the download details. The axis types
 * are set last, on the finished layouts. The current event is marked in all four charts by a
 * second trace, which is present but empty when there is nothing to mark. Nothing is kept between
 * calls, so the same terms and event give the same figures.
 */
#include <algorithm>
#include <set>

#include "app/across_events/across_events_card.h"
#include "app/figures/figure_style.h"
#include "app/gmm_card/gmm_choices.h"

namespace app {
namespace {

using web::Json;

// The event-term charts colour their points by magnitude, so this colour serves the station and
// within-event charts alone.
constexpr const char* POINT_COLOUR = "#2563eb";
constexpr const char* CURRENT_COLOUR = "#ef4444";
constexpr const char* MAGNITUDE_SCALE = "Viridis";
constexpr double POINT_SIZE = 8.0;
constexpr double CURRENT_SIZE = 13.0;

// The link repeats the measure and site class of the fit, so that the download belongs to the
// chart it was started from. `table` must be a name that across_events_csv knows, since it returns
// nothing for another one. The values are joined as they are and so must need no URL escaping.
std::string csv_url(const analysis::AcrossEventTerms& terms, const char* table) {
    return std::string(ACROSS_EVENTS_CSV_ROUTE) + "?table=" + table +
           "&measure=" + analysis::gmm_measure_value_text(terms.choices.measure) +
           "&site=" + gmm_site_value_text(terms.choices.site);
}

std::string choice_title(const analysis::AcrossEventTerms& terms) {
    return analysis::gmm_measure_name(terms.choices.measure) + " - site " +
           analysis::gmm_site_name(terms.choices.site);
}

// With xref "paper" the ends 0 and 1 are fractions of the plot's width, so one shape spans date,
// category, logarithmic and linear axes alike. The height stays in data units, at a term or
// residual of 0.
Json zero_line() {
    return Json::array({{{"type", "line"},
                         {"xref", "paper"},
                         {"x0", 0},
                         {"x1", 1},
                         {"yref", "y"},
                         {"y0", 0},
                         {"y1", 0},
                         {"line", {{"color", "#9ca3af"}, {"width", 1}, {"dash", "dot"}}}}});
}

// Frame shared by the four charts. `table` selects the rows to download and `export_name` starts
// the name of the exported file, so two charts can offer the same table under different file
// names.
Json figure_of(Json traces, const std::string& title, const std::string& x_title, const std::string& y_title,
               const analysis::AcrossEventTerms& terms, const char* table, const char* export_name) {
    // The measure and the site class in the axis title, so that the chart's title fits beside its toolbar.
    Json figure = blank_figure(title, x_title, y_title + " - " + choice_title(terms));
    figure["data"] = std::move(traces);
    style_figure(figure);
    // Plotly carries "meta" along without drawing it, which leaves room for the page's own
    // download details. The export name ends in the measure and site class, so exports made under
    // different choices do not share a name.
    merge_layout(figure["layout"],
                 {{"hovermode", "closest"},
                  {"showlegend", false},
                  {"shapes", zero_line()},
                  {"meta",
                   {{"csv_url", csv_url(terms, table)},
                    {"export_name", std::string(export_name) + "_" +
                                        analysis::gmm_measure_value_text(terms.choices.measure) + "_site_" +
                                        gmm_site_value_text(terms.choices.site)}}}});
    return figure;
}

// Event terms with ±1 standard error against `x`, coloured by magnitude; the current event ringed.
Json event_traces(const analysis::AcrossEventTerms& terms, const std::optional<std::string>& current,
                  bool by_time) {
    Json x = Json::array(), y = Json::array(), error = Json::array(), colour = Json::array(),
         data = Json::array();
    // These stay empty when no event is current or when the current one has no term; the second
    // trace then draws nothing.
    Json current_x = Json::array(), current_y = Json::array(), current_data = Json::array();
    for (const analysis::TermRow& row : terms.event_terms) {
        const Json at = by_time ? Json(row.origin_time) : Json(row.magnitude);
        x.push_back(at);
        y.push_back(row.term.value);
        error.push_back(row.term.standard_error);
        colour.push_back(row.magnitude);
        // The hover text reads these by position: 0 is the name, 1 the magnitude, 2 the number of
        // stations. A change of order here needs the same change in the template.
        data.push_back(Json::array({row.name, row.magnitude, row.records}));
        if (current && row.name == *current) {
            current_x.push_back(at);
            current_y.push_back(row.term.value);
            current_data.push_back(data.back());
        }
    }
    const std::string hover =
        "%{customdata[0]}<br>M %{customdata[1]} · %{customdata[2]} stations<br>δB %{y:+.3f} ± "
        "%{error_y.array:.3f}"
        "<extra></extra>";
    Json traces = Json::array();
    // The colour bar is shown on the time chart only, because on the other chart the x axis
    // already gives the magnitude. The arrays are moved out here, so they must not be read
    // afterwards.
    traces.push_back(
        {{"type", "scatter"},
         {"mode", "markers"},
         {"name", "Event terms"},
         {"x", std::move(x)},
         {"y", std::move(y)},
         {"customdata", std::move(data)},
         {"error_y",
          {{"type", "data"}, {"array", std::move(error)}, {"visible", true}, {"color", "#9ca3af"}}},
         {"marker",
          {{"size", POINT_SIZE},
           {"color", std::move(colour)},
           {"colorscale", MAGNITUDE_SCALE},
           {"showscale", by_time},
           {"colorbar", {{"title", {{"text", "M"}}}, {"thickness", 12}}}}},
         {"hovertemplate", hover}});
    // The ring has a transparent fill and is wider than the point (13 against 8), so the magnitude
    // colour stays visible inside it. It comes second because Plotly draws later traces on top.
    traces.push_back({{"type", "scatter"},
                      {"mode", "markers"},
                      {"name", "This event"},
                      {"x", std::move(current_x)},
                      {"y", std::move(current_y)},
                      {"customdata", std::move(current_data)},
                      {"marker",
                       {{"size", CURRENT_SIZE},
                        {"color", "rgba(0,0,0,0)"},
                        {"line", {{"color", CURRENT_COLOUR}, {"width", 3}}}}},
                      {"hovertemplate", hover}});
    return traces;
}

// Stations that recorded the event, found through the rows since a station term does not name its
// events. The set drops repeats and gives station_traces a quick lookup. Without an event it is
// empty, and no station is highlighted.
std::set<std::string> stations_of(const analysis::AcrossEventTerms& terms,
                                  const std::optional<std::string>& event) {
    std::set<std::string> stations;
    if (!event) return stations;
    for (const analysis::ResidualRow& row : terms.rows) {
        if (row.event == *event) stations.insert(row.station);
    }
    return stations;
}

Json station_traces(const analysis::AcrossEventTerms& terms, const std::set<std::string>& current) {
    Json traces = Json::array();
    // The highlighted pass comes last so that its markers lie over the others.
    for (const bool highlighted : {false, true}) {
        Json x = Json::array(), y = Json::array(), error = Json::array(), data = Json::array();
        for (const analysis::TermRow& row : terms.station_terms) {
            // Puts each station in exactly one of the two traces. With only station A in
            // `current`, A is skipped in the first pass (true against false) and taken in the
            // second, while B is taken in the first and skipped in the second.
            if (current.contains(row.name) != highlighted) continue;
            x.push_back(row.name);
            y.push_back(row.term.value);
            error.push_back(row.term.standard_error);
            data.push_back(row.records);
        }
        traces.push_back({{"type", "scatter"},
                          {"mode", "markers"},
                          {"name", highlighted ? "This event's stations" : "Station terms"},
                          {"x", std::move(x)},
                          {"y", std::move(y)},
                          {"customdata", std::move(data)},
                          {"error_y", {{"type", "data"}, {"array", std::move(error)}, {"visible", true}}},
                          {"marker",
                           {{"size", highlighted ? CURRENT_SIZE : POINT_SIZE},
                            {"color", highlighted ? CURRENT_COLOUR : POINT_COLOUR}}},
                          {"hovertemplate",
                           "%{x} · %{customdata} events<br>δS2S %{y:+.3f} ± %{error_y.array:.3f}"
                           "<extra></extra>"}});
    }
    return traces;
}

Json within_traces(const analysis::AcrossEventTerms& terms, const std::optional<std::string>& current) {
    Json traces = Json::array();
    for (const bool highlighted : {false, true}) {
        Json x = Json::array(), y = Json::array(), data = Json::array();
        for (const analysis::ResidualRow& row : terms.rows) {
            // Without a current event the bracket is false for every row, so all records land in
            // the first trace and the second stays empty.
            if ((current && row.event == *current) != highlighted) continue;
            x.push_back(row.distance_km);
            // The station term is added back to the remainder, so a station's own offset stays
            // visible in this chart. A station term of +0.10 with a remainder of -0.04 is plotted
            // at +0.06.
            y.push_back(row.station_term + row.within);
            data.push_back(Json::array({row.event, row.station}));
        }
        // Other records are drawn small and translucent (size 6, opacity 0.6) so that overlapping
        // ones can be told apart, while those of the current event are opaque at size 10.
        traces.push_back({{"type", "scatter"},
                          {"mode", "markers"},
                          {"name", highlighted ? "This event" : "Records"},
                          {"x", std::move(x)},
                          {"y", std::move(y)},
                          {"customdata", std::move(data)},
                          {"marker",
                           {{"size", highlighted ? POINT_SIZE + 2 : POINT_SIZE - 2},
                            {"color", highlighted ? CURRENT_COLOUR : POINT_COLOUR},
                            {"opacity", highlighted ? 1.0 : 0.6}}},
                          {"hovertemplate",
                           "%{customdata[1]} · %{customdata[0]}<br>R %{x:.3g} km<br>"
                           "δS2S + δWS %{y:+.3f}<extra></extra>"}});
    }
    return traces;
}

}  // namespace

AcrossEventsFigures across_events_figures(const analysis::AcrossEventTerms& terms,
                                          const std::optional<std::string>& current_event) {
    AcrossEventsFigures figures;
    // Both event charts offer the same "event-terms" table, since they show the same terms against
    // different x values.
    figures.event_terms_by_time =
        figure_of(event_traces(terms, current_event, true), "Event terms δB by origin time",
                  "Origin time (UTC)", "δB log10", terms, "event-terms", "event_terms_by_time");
    figures.event_terms_by_magnitude =
        figure_of(event_traces(terms, current_event, false), "Event terms δB by magnitude", "Magnitude",
                  "δB log10", terms, "event-terms", "event_terms_by_magnitude");
    figures.station_terms =
        figure_of(station_traces(terms, stations_of(terms, current_event)), "Station terms δS2S",
                  "Station (sorted by term)", "δS2S log10", terms, "station-terms", "station_terms");
    figures.within_event_residuals = figure_of(
        within_traces(terms, current_event), "Within-event residuals by distance",
        "Hypocentral distance (km)", "δS2S + δWS log10", terms, "records", "within_event_residuals");
    // Plotly takes plain distances on a logarithmic axis and converts them itself, so the values
    // are not turned into logarithms beforehand. A distance of 0 has no place on such an axis.
    figures.within_event_residuals["layout"]["xaxis"]["type"] = "log";
    // Set explicitly because Plotly otherwise guesses the type from the values, and station names
    // made of digits would be read as numbers and spaced by their value.
    figures.station_terms["layout"]["xaxis"]["type"] = "category";
    figures.event_terms_by_time["layout"]["xaxis"]["type"] = "date";
    return figures;
}

}  // namespace app
