/*
 * Builds the Plotly figures of the sequence view as JSON: the epicentre map, and magnitude and
 * depth against time. Each figure function takes the events that passed the filter, oldest first,
 * and uses shared helpers for the colour range, marker sizes and hover texts, so that an event
 * looks alike in all three. The current event's trace stays in place with empty arrays when there
 * is nothing to mark. Helpers pass around pointers into the `shown` vector, which must therefore
 * stay unchanged until the figure is built.
 */
#include "app/sequence/sequence_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/figures/figure_style.h"
#include "common/number_format.h"

namespace app {
namespace {

using Json = nlohmann::json;

// Marker size: a magnitude-0 event is a small dot, an M4.5 one stands out; sizes stay on screen.
constexpr double SIZE_AT_ZERO = 6.0;
constexpr double SIZE_PER_MAGNITUDE = 5.0;
constexpr double MIN_MARKER_SIZE = 5.0;
constexpr double MAX_MARKER_SIZE = 32.0;
constexpr double NO_MAGNITUDE_SIZE = 7.0;
// The cached outline and the current event's halo are markers drawn under the event's own.
constexpr double CACHED_RING_EXTRA = 5.0;
constexpr double CURRENT_HALO_EXTRA = 14.0;
constexpr double CURRENT_HALO_OPACITY = 0.6;
constexpr double CURRENT_RING_WIDTH = 3.0;
constexpr double CHART_CACHED_LINE_WIDTH = 2.0;
constexpr double CHART_OTHER_LINE_WIDTH = 0.5;
constexpr const char* CHART_OTHER_LINE_COLOUR = "rgba(255,255,255,0.9)";
constexpr const char* CUMULATIVE_COLOUR = "#64748b";
constexpr const char* NOT_IN_CATALOGUE_COLOUR = "#94a3b8";
// Events without a magnitude sit on a hidden axis along the bottom of the magnitude chart.
constexpr double NOT_IN_CATALOGUE_HEIGHT = 0.04;
constexpr int COLOUR_BAR_TICKS = 5;
constexpr int MAGNITUDE_DECIMALS = 1;
constexpr int DEPTH_DECIMALS = 1;

// The map view over the epicentres, as the event map fits its points.
constexpr double MIN_SPAN_DEGREES = 0.025;
// Widens both spans by 18 % before the zoom is computed, so that the outermost epicentres keep off
// the map's edge: 0.1 degrees counts as 0.118.
constexpr double VIEW_PADDING = 1.18;
constexpr double LONGITUDE_DEGREES = 360.0;
constexpr double LATITUDE_DEGREES = 170.0;
constexpr double MAX_ZOOM = 12.5;
constexpr double MIN_ZOOM = 5.0;
// The area's centre, where the empty event map looks too.
constexpr double AREA_CENTRE_LAT = 40.82;
constexpr double AREA_CENTRE_LON = 14.12;
constexpr double AREA_ZOOM = 9.3;

// The time of day is floored away, so 19783.75 is still 2024-03-01, and fractional days before
// 1970 round down to their own date.
std::string iso_date_of_days(double days) {
    // Howard Hinnant's civil_from_days.
    long long z = static_cast<long long>(std::floor(days)) + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long day_of_era = z - era * 146097;
    const long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long mp = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * mp + 2) / 5 + 1;
    // mp counts months from March: 0 to 9 are March to December, while 10 and 11 are January and
    // February, which belong to the next calendar year and so add one below. Day 19783 gives mp 0
    // and day 1, hence 2024-03-01.
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = year_of_era + era * 400 + (month <= 2);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day));
    return text;
}

Json hover_texts(const std::vector<const SequenceEvent*>& events) {
    Json texts = Json::array();
    for (const auto* event : events) texts.push_back(sequence_hover_text(*event));
    return texts;
}

Json names_of(const std::vector<const SequenceEvent*>& events) {
    Json names = Json::array();
    for (const auto* event : events) names.push_back(event->name);
    return names;
}

// Sizes and colours have one entry per event in the order of `events`, which must also be the
// order of the trace's coordinates. The colour limits come from outside, so that a chart which
// leaves some events out still colours the rest like the other charts.
Json colour_marker(const std::vector<const SequenceEvent*>& events, const TimeColours& colours) {
    Json sizes = Json::array();
    Json days = Json::array();
    for (const auto* event : events) {
        sizes.push_back(magnitude_marker_size(event->magnitude));
        days.push_back(event->origin_days);
    }
    return {{"size", std::move(sizes)}, {"color", std::move(days)}, {"colorscale", TIME_COLOURSCALE},
            {"cmin", colours.low},      {"cmax", colours.high},     {"opacity", 0.9}};
}

// Tick positions are day numbers and tick labels are dates, matched by index; without the labels
// the bar would show raw day counts.
Json colour_bar(const TimeColours& colours) {
    return {{"title", {{"text", "Origin time"}, {"side", "right"}}},
            {"tickvals", colours.tick_days},
            {"ticktext", colours.tick_dates},
            {"thickness", 12},
            {"len", 0.9}};
}

// Marker outlines on the x–y charts: dark and thick for cached events.
Json chart_outline(const std::vector<const SequenceEvent*>& events) {
    Json widths = Json::array();
    Json colours = Json::array();
    for (const auto* event : events) {
        widths.push_back(event->cached ? CHART_CACHED_LINE_WIDTH : CHART_OTHER_LINE_WIDTH);
        colours.push_back(event->cached ? CACHED_OUTLINE_COLOUR : CHART_OTHER_LINE_COLOUR);
    }
    return {{"width", std::move(widths)}, {"color", std::move(colours)}};
}

// The template shows only the prepared text, and its empty extra part removes the box with the
// trace name. customdata carries the identifiers, so that a point leads back to its event.
Json hover_settings(Json trace, const std::vector<const SequenceEvent*>& events) {
    trace["hovertext"] = hover_texts(events);
    trace["hovertemplate"] = "%{hovertext}<extra></extra>";
    trace["customdata"] = names_of(events);
    return trace;
}

// Null when no event is active or the filter hid it; otherwise the pointer refers into `shown`.
const SequenceEvent* find_current(const std::vector<SequenceEvent>& shown, const std::string& current) {
    if (current.empty()) return nullptr;
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [&](const SequenceEvent& event) { return event.name == current; });
    return found == shown.end() ? nullptr : &*found;
}

// Standard style, then what every sequence chart shares: one hover per marker, room for the colour bar.
Json& sequence_style(Json& figure) {
    style_figure(figure);
    merge_layout(
        figure["layout"],
        {{"hovermode", "closest"},
         {"legend",
          {{"orientation", "h"}, {"x", 0}, {"y", 1.0}, {"yanchor", "bottom"}, {"font", {{"size", 10}}}}},
         {"title", {{"font", {{"size", 14}}}}},
         {"margin", {{"l", 54}, {"r", 54}, {"t", 56}, {"b", 40}}}});
    return figure;
}

// The explicit date type makes Plotly place the time_text strings on a time scale even when a
// trace is empty.
Json time_axis() { return {{"type", "date"}, {"title", {{"text", "Origin time (UTC)"}}}}; }

}  // namespace

double magnitude_marker_size(const std::optional<double>& magnitude) {
    if (!magnitude) return NO_MAGNITUDE_SIZE;
    // M2.0 gives 6 + 5 * 2 = 16 and M4.5 gives 28.5. The clamp lifts M-0.5 from 3.5 to 5, so that
    // small events stay visible, and holds everything from M5.2 up at 32.
    return std::clamp(SIZE_AT_ZERO + SIZE_PER_MAGNITUDE * *magnitude, MIN_MARKER_SIZE, MAX_MARKER_SIZE);
}

std::string sequence_hover_text(const SequenceEvent& event) {
    std::string text = "<b>" + event.name + "</b><br>" + event.time_text + " UTC";
    // Two different gaps: an event outside the workbook gets one note in place of both values,
    // while an event in it shows a dash for each value that is missing.
    if (!event.in_catalogue) {
        text += std::string("<br>") + NOT_IN_CATALOGUE;
    } else {
        text +=
            "<br>Magnitude: " +
            (event.magnitude ? viewer::format_fixed(*event.magnitude, MAGNITUDE_DECIMALS) : std::string("—"));
        text +=
            "<br>Depth: " + (event.depth_km ? viewer::format_fixed(*event.depth_km, DEPTH_DECIMALS) + " km"
                                            : std::string("—"));
    }
    text += event.cached ? "<br>cached" : "<br>not cached";
    return text;
}

TimeColours time_colours(const std::vector<SequenceEvent>& shown) {
    TimeColours colours;
    if (!shown.empty()) {
        const auto [low, high] = std::minmax_element(
            shown.begin(), shown.end(),
            [](const SequenceEvent& a, const SequenceEvent& b) { return a.origin_days < b.origin_days; });
        colours.low = low->origin_days;
        colours.high = high->origin_days;
    }
    // A single event at day 19783.25 gets the range 19782 to 19785. This also keeps the lower
    // colour limit below the upper one, which a single event would otherwise make equal.
    if (colours.high - colours.low < 1.0) {
        // One day or less: a day either side, so that the colour bar still reads as dates.
        colours.low = std::floor(colours.low) - 1.0;
        colours.high = std::floor(colours.high) + 2.0;
    }
    for (int k = 0; k < COLOUR_BAR_TICKS; ++k) {
        // Five ticks make four equal steps with both ends included: a range from 100 to 108 gives
        // 100, 102, 104, 106 and 108.
        const double day = colours.low + (colours.high - colours.low) * k / (COLOUR_BAR_TICKS - 1);
        colours.tick_days.push_back(day);
        colours.tick_dates.push_back(iso_date_of_days(day));
    }
    return colours;
}

Json sequence_map_figure(const std::vector<SequenceEvent>& shown, const std::string& current) {
    std::vector<const SequenceEvent*> placed;
    for (const auto& event : shown) {
        if (event.has_epicentre()) placed.push_back(&event);
    }
    // Taken from all shown events, not just the placed ones, so that the map's colours agree with
    // both charts.
    const TimeColours colours = time_colours(shown);
    // Latitude and longitude are read without a test, so only events with an epicentre may be in a
    // list passed here.
    const auto marker_trace = [](const char* name, const std::vector<const SequenceEvent*>& events) {
        Json lat = Json::array();
        Json lon = Json::array();
        for (const auto* event : events) {
            lat.push_back(*event->latitude);
            lon.push_back(*event->longitude);
        }
        return Json{{"type", "scattermap"},  {"name", name},      {"lat", std::move(lat)},
                    {"lon", std::move(lon)}, {"mode", "markers"}, {"showlegend", false}};
    };

    std::vector<const SequenceEvent*> current_events;
    if (const auto* event = find_current(shown, current); event && event->has_epicentre())
        current_events.push_back(event);
    Json halo = marker_trace("Current event", current_events);
    // The test is needed because current_events is empty when no event is active, when the filter
    // hid it or when it has no epicentre. For M2.0 the halo is 16 + 14 = 30 wide behind a marker
    // of 16.
    halo["marker"] = {{"size", current_events.empty() ? 0.0
                                                      : magnitude_marker_size(current_events[0]->magnitude) +
                                                            CURRENT_HALO_EXTRA},
                      {"color", CURRENT_EVENT_COLOUR},
                      {"opacity", CURRENT_HALO_OPACITY}};
    halo["hoverinfo"] = "skip";

    std::vector<const SequenceEvent*> cached;
    Json ring_sizes = Json::array();
    for (const auto* event : placed) {
        if (!event->cached) continue;
        cached.push_back(event);
        // Each disc is 5 wider than the event marker that covers its middle: M2.0 has 21 behind
        // 16, which leaves a rim of 2.5.
        ring_sizes.push_back(magnitude_marker_size(event->magnitude) + CACHED_RING_EXTRA);
    }
    Json rings = marker_trace("Cached", cached);
    rings["marker"] = {{"size", std::move(ring_sizes)}, {"color", CACHED_OUTLINE_COLOUR}};
    rings["hoverinfo"] = "skip";

    Json events = hover_settings(marker_trace("Events", placed), placed);
    events["marker"] = colour_marker(placed, colours);
    events["marker"]["colorbar"] = colour_bar(colours);
    events["marker"]["showscale"] = true;

    double lat_low = AREA_CENTRE_LAT, lat_high = AREA_CENTRE_LAT;
    double lon_low = AREA_CENTRE_LON, lon_high = AREA_CENTRE_LON;
    double zoom = AREA_ZOOM;
    if (!placed.empty()) {
        // Starting from the first epicentre rather than the area's centre keeps that centre from
        // stretching the bounds when the events lie to one side of it.
        lat_low = lat_high = *placed.front()->latitude;
        lon_low = lon_high = *placed.front()->longitude;
        for (const auto* event : placed) {
            lat_low = std::min(lat_low, *event->latitude);
            lat_high = std::max(lat_high, *event->latitude);
            lon_low = std::min(lon_low, *event->longitude);
            lon_high = std::max(lon_high, *event->longitude);
        }
        // A single epicentre has a span of 0, which would divide by zero in the zoom below.
        const double lat_span = std::max(lat_high - lat_low, MIN_SPAN_DEGREES);
        const double lon_span = std::max(lon_high - lon_low, MIN_SPAN_DEGREES);
        // Each zoom level doubles the scale, hence the logarithm, and the smaller fit wins so that
        // both spans are visible. Spans of 0.2 degrees in longitude and 0.1 in latitude give about
        // 10.6 and 10.5, so the zoom is 10.5.
        zoom = std::max(std::min({MAX_ZOOM, std::log2(LONGITUDE_DEGREES / (lon_span * VIEW_PADDING)),
                                  std::log2(LATITUDE_DEGREES / (lat_span * VIEW_PADDING))}),
                        MIN_ZOOM);
    }
    Json figure = {{"data", Json::array({std::move(halo), std::move(rings), std::move(events)})},
                   {"layout",
                    {{"title", {{"text", SEQUENCE_MAP_TITLE}}},
                     {"map",
                      {{"style", positron_map_style()},
                       {"center", {{"lat", (lat_low + lat_high) / 2}, {"lon", (lon_low + lon_high) / 2}}},
                       {"zoom", zoom}}}}}};
    sequence_style(figure);
    // Merged after sequence_style, whose wider margins leave room for axes and a legend.
    merge_layout(figure["layout"], {{"margin", {{"l", 0}, {"r", 0}, {"t", 34}, {"b", 0}}}});
    return figure;
}

namespace {

// The current event's ring on an x–y chart, at its value of `y_of`.
template <typename YOf>
Json current_ring(const std::vector<SequenceEvent>& shown, const std::string& current, YOf y_of) {
    Json x = Json::array();
    Json y = Json::array();
    double size = 0.0;
    // No ring is drawn when the filter hid the event or it has no value for this axis, as an event
    // outside the workbook has no magnitude.
    if (const auto* event = find_current(shown, current); event && y_of(*event)) {
        x.push_back(event->time_text);
        y.push_back(*y_of(*event));
        size = magnitude_marker_size(event->magnitude) + CURRENT_HALO_EXTRA;
    }
    return {{"type", "scatter"},
            {"name", "Current event"},
            {"x", std::move(x)},
            {"y", std::move(y)},
            {"mode", "markers"},
            {"marker",
             {{"symbol", "circle-open"},
              {"size", size},
              {"color", CURRENT_EVENT_COLOUR},
              {"line", {{"width", CURRENT_RING_WIDTH}, {"color", CURRENT_EVENT_COLOUR}}}}},
            {"hoverinfo", "skip"},
            {"showlegend", false}};
}

template <typename YOf>
Json event_markers(const std::vector<SequenceEvent>& shown, const TimeColours& colours, YOf y_of) {
    // `events`, x and y grow together, and an event without a value is left out of all three, so
    // the marker arrays and hover texts built from `events` match the points by index.
    std::vector<const SequenceEvent*> events;
    Json x = Json::array();
    Json y = Json::array();
    for (const auto& event : shown) {
        if (!y_of(event)) continue;
        events.push_back(&event);
        x.push_back(event.time_text);
        y.push_back(*y_of(event));
    }
    Json trace = {{"type", "scatter"}, {"name", "Events"},  {"x", std::move(x)},
                  {"y", std::move(y)}, {"mode", "markers"}, {"showlegend", false}};
    trace["marker"] = colour_marker(events, colours);
    trace["marker"]["line"] = chart_outline(events);
    return hover_settings(std::move(trace), events);
}

}  // namespace

Json sequence_magnitude_figure(const std::vector<SequenceEvent>& shown, const std::string& current) {
    const TimeColours colours = time_colours(shown);
    const auto magnitude_of = [](const SequenceEvent& event) { return event.magnitude; };

    std::vector<const SequenceEvent*> unknown;
    Json unknown_x = Json::array();
    Json unknown_y = Json::array();
    Json cumulative_x = Json::array();
    Json cumulative_y = Json::array();
    int count = 0;
    // The count is a running total, so the events must come oldest first. Each shown event adds a
    // step, with or without a magnitude: three events give 1, 2, 3.
    for (const auto& event : shown) {
        cumulative_x.push_back(event.time_text);
        cumulative_y.push_back(++count);
        if (event.in_catalogue) continue;
        unknown.push_back(&event);
        unknown_x.push_back(event.time_text);
        // On the hidden axis from 0 to 1 this is 4 % above the bottom, whatever magnitudes the
        // visible axis spans.
        unknown_y.push_back(NOT_IN_CATALOGUE_HEIGHT);
    }
    Json pending = {{"type", "scatter"},
                    {"name", "Not in the catalogue yet"},
                    {"x", std::move(unknown_x)},
                    {"y", std::move(unknown_y)},
                    {"yaxis", "y3"},
                    {"mode", "markers"},
                    {"marker",
                     {{"symbol", "triangle-up"},
                      {"size", 9},
                      {"color", NOT_IN_CATALOGUE_COLOUR},
                      {"line", chart_outline(unknown)}}},
                    {"showlegend", !unknown.empty()}};
    pending = hover_settings(std::move(pending), unknown);
    Json cumulative = {{"type", "scatter"},
                       {"name", "Cumulative number"},
                       {"x", std::move(cumulative_x)},
                       {"y", std::move(cumulative_y)},
                       {"yaxis", "y2"},
                       {"mode", "lines"},
                       {"line", {{"shape", "hv"}, {"color", CUMULATIVE_COLOUR}, {"width", 1.5}}},
                       {"hovertemplate", "%{y} events by %{x}<extra></extra>"},
                       {"showlegend", true}};

    Json figure = {
        {"data", Json::array({std::move(cumulative), current_ring(shown, current, magnitude_of),
                              event_markers(shown, colours, magnitude_of), std::move(pending)})},
        {"layout",
         {{"title", {{"text", SEQUENCE_MAGNITUDE_TITLE}}},
          {"xaxis", time_axis()},
          {"yaxis", {{"title", {{"text", "Duration magnitude"}}}, {"fixedrange", true}}},
          {"yaxis2",
           {{"title", {{"text", "Cumulative number"}}},
            {"overlaying", "y"},
            {"side", "right"},
            {"rangemode", "tozero"},
            // Whole counts, with ticks of their own rather than those of the magnitude axis.
            {"tickmode", "auto"},
            {"tickformat", "d"},
            {"showgrid", false},
            {"fixedrange", true}}},
          {"yaxis3", {{"overlaying", "y"}, {"range", {0, 1}}, {"visible", false}, {"fixedrange", true}}},
          // A drag along the time axis chooses the time window.
          {"dragmode", "zoom"}}}};
    return sequence_style(figure);
}

Json sequence_depth_figure(const std::vector<SequenceEvent>& shown, const std::string& current) {
    const TimeColours colours = time_colours(shown);
    const auto depth_of = [](const SequenceEvent& event) { return event.depth_km; };
    // Events without a depth are left out, while the colours still come from all shown events. The
    // reversed axis places deeper events further down, and its fixed range leaves a drag to change
    // time alone.
    Json figure = {
        {"data",
         Json::array({current_ring(shown, current, depth_of), event_markers(shown, colours, depth_of)})},
        {"layout",
         {{"title", {{"text", SEQUENCE_DEPTH_TITLE}}},
          {"xaxis", time_axis()},
          {"yaxis", {{"title", {{"text", "Depth (km)"}}}, {"autorange", "reversed"}, {"fixedrange", true}}},
          {"dragmode", "zoom"}}}};
    return sequence_style(figure);
}

}  // namespace app
