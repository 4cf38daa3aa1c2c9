/*
 * Builds the map of an event: station markers, a larger marker for the active station, and the
 * epicentre as a star image under an invisible marker that carries the hover text. The initial
 * view is fitted to the box around the epicentre and all stations. The legend is a hand-written
 * annotation, since the built-in one is switched off.
 */
#include <algorithm>
#include <cmath>

#include "app/figures/dashboard_figures.h"
#include "app/figures/figure_style.h"
#include "common/number_format.h"

namespace app {
namespace {

// Keeps the span above zero when all points coincide. A single point then gets zoom 12.49 from its
// latitude, log2(170 / (0.025 * 1.18)).
constexpr double MIN_SPAN_DEGREES = 0.025;
constexpr double VIEW_PADDING = 1.18;
constexpr double LONGITUDE_DEGREES = 360.0;
// Web-mercator tiles show about 170 degrees of latitude at zoom 0.
constexpr double LATITUDE_DEGREES = 170.0;
constexpr double MAX_ZOOM = 12.5;
constexpr double MIN_ZOOM = 5.0;

// Half sizes in degrees, so the star covers a fixed patch of ground and grows on screen when the
// reader zooms in.
constexpr double STAR_LON_HALF = 0.012;
constexpr double STAR_LAT_HALF = 0.009;

constexpr const char* STATION_COLOUR = "#2563eb";
constexpr const char* ACTIVE_COLOUR = "#ffd60a";
constexpr int STATION_MARKER_SIZE = 10;
constexpr int ACTIVE_MARKER_SIZE = 17;
constexpr int EPICENTRE_MARKER_SIZE = 22;
constexpr int COORDINATE_DECIMALS = 4;

// Repeats the station and active colours as literals; a change to STATION_COLOUR or ACTIVE_COLOUR
// has to be made here as well.
constexpr const char* LEGEND_HTML =
    "<span style='color:#2563eb;font-size:18px'>●</span> Stations<br>"
    "<span style='color:#ffd60a;font-size:18px'>●</span> Active station<br>"
    "<span style='color:#dc2626;font-size:20px'>★</span> Epicentre";

Json marker_trace(const char* name, Json lat, Json lon, int size, const char* colour) {
    return {{"type", "scattermap"},  {"name", name},      {"lat", std::move(lat)},
            {"lon", std::move(lon)}, {"mode", "markers"}, {"marker", {{"size", size}, {"color", colour}}},
            {"showlegend", false}};
}

}  // namespace

MapView fitted_map_view(const data_service::Event& event) {
    // Starting from the epicentre keeps it inside the box and gives a valid view even without
    // stations.
    double lat_low = event.latitude;
    double lat_high = event.latitude;
    double lon_low = event.longitude;
    double lon_high = event.longitude;
    for (const auto& station : event.stations) {
        lat_low = std::min(lat_low, station.latitude);
        lat_high = std::max(lat_high, station.latitude);
        lon_low = std::min(lon_low, station.longitude);
        lon_high = std::max(lon_high, station.longitude);
    }
    const double lat_span = std::max(lat_high - lat_low, MIN_SPAN_DEGREES);
    const double lon_span = std::max(lon_high - lon_low, MIN_SPAN_DEGREES);
    // Each zoom level halves the visible span, hence the base-2 logarithm. Spans of 1 degree both
    // ways give 8.25 for longitude and 7.17 for latitude, and the smaller one is used so that both
    // fit.
    const double lon_zoom = std::log2(LONGITUDE_DEGREES / (lon_span * VIEW_PADDING));
    const double lat_zoom = std::log2(LATITUDE_DEGREES / (lat_span * VIEW_PADDING));
    // The lower limit is applied last and so outranks the fit: a latitude span of 10 degrees would
    // need 3.85 but gets 5.
    const double zoom = std::max(std::min({MAX_ZOOM, lon_zoom, lat_zoom}), MIN_ZOOM);
    return {(lat_low + lat_high) / 2, (lon_low + lon_high) / 2, zoom};
}

Json map_figure(const data_service::Event& event, std::size_t selected, const std::string& star_data_uri) {
    // The three arrays run in parallel: entry i of each belongs to station i.
    Json lat = Json::array();
    Json lon = Json::array();
    Json names = Json::array();
    for (const auto& station : event.stations) {
        lat.push_back(station.latitude);
        lon.push_back(station.longitude);
        names.push_back(station.name);
    }
    Json stations =
        marker_trace("Stations", std::move(lat), std::move(lon), STATION_MARKER_SIZE, STATION_COLOUR);
    // Adds the names to this trace alone. The active station is part of it too, so its label comes
    // from here.
    stations["mode"] = "markers+text";
    stations["text"] = std::move(names);
    stations["textposition"] = "top right";

    const auto& active = event.stations.at(selected);
    // Drawn after the stations and larger, 17 against 10, so it covers the ordinary marker at the
    // same place.
    Json active_trace = marker_trace("Active station", Json::array({active.latitude}),
                                     Json::array({active.longitude}), ACTIVE_MARKER_SIZE, ACTIVE_COLOUR);

    // The star itself is an image layer; this invisible marker only catches the pointer over it.
    Json epicentre = marker_trace("Epicentre", Json::array({event.latitude}), Json::array({event.longitude}),
                                  EPICENTRE_MARKER_SIZE, "rgba(0,0,0,0)");
    // The empty extra tag suppresses the box with the trace name beside the hover text.
    epicentre["hovertemplate"] =
        "Epicentre<br>Lat: " + viewer::format_fixed(event.latitude, COORDINATE_DECIMALS) +
        "<br>Lon: " + viewer::format_fixed(event.longitude, COORDINATE_DECIMALS) + "<extra></extra>";

    const MapView view = fitted_map_view(event);
    const double lat0 = event.latitude;
    const double lon0 = event.longitude;
    // The corners are longitude before latitude and run clockwise from the top left, the order an
    // image source expects; another order would turn or mirror the star.
    const Json star_layer = {
        {"sourcetype", "image"},
        {"source", star_data_uri},
        {"type", "raster"},
        {"opacity", 1},
        {"coordinates",
         {{lon0 - STAR_LON_HALF, lat0 + STAR_LAT_HALF},
          {lon0 + STAR_LON_HALF, lat0 + STAR_LAT_HALF},
          {lon0 + STAR_LON_HALF, lat0 - STAR_LAT_HALF},
          {lon0 - STAR_LON_HALF, lat0 - STAR_LAT_HALF}}},
    };
    // Paper coordinates are fractions of the plot area, so the box stays in the top right corner
    // while the map moves.
    const Json legend = {
        {"x", 0.985},
        {"y", 0.985},
        {"xref", "paper"},
        {"yref", "paper"},
        {"xanchor", "right"},
        {"yanchor", "top"},
        {"align", "left"},
        {"showarrow", false},
        {"bgcolor", "rgba(255,255,255,.88)"},
        {"bordercolor", "rgba(203,211,223,.9)"},
        {"borderwidth", 1},
        {"borderpad", 5},
        {"font", {{"size", 11}, {"color", "#172033"}}},
        {"text", LEGEND_HTML},
    };

    Json figure = {
        {"data", Json::array({std::move(stations), std::move(active_trace), std::move(epicentre)})},
        {"layout",
         {{"map",
           {{"style", positron_map_style()},
            {"center", {{"lat", view.lat}, {"lon", view.lon}}},
            {"zoom", view.zoom},
            {"layers", Json::array({star_layer})}}},
          {"title", {{"text", "Epicentre and stations"}}},
          {"showlegend", false},
          {"annotations", Json::array({legend})}}},
    };
    style_figure(figure);
    // Merged after the styling so that these margins prevail: the map reaches the edges, with 34
    // pixels left on top for the title.
    merge_layout(figure["layout"], {{"margin", {{"l", 0}, {"r", 0}, {"t", 34}, {"b", 0}}}});
    return figure;
}

}  // namespace app
