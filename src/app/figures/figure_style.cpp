/*
 * Gives figures a common look by merging one set of layout settings into each figure's own layout,
 * and builds the empty chart and the empty map. A figure is first described with its titles and
 * axes, then passed through style_figure. Where both set the same key the common style wins, so a
 * figure that needs to differ from it must merge its own settings afterwards, as the empty map
 * does with its margin.
 */
#include "app/figures/figure_style.h"

#include <array>
#include <string_view>

namespace app {
namespace {

struct Margin {
    int left, right, top, bottom;
};
constexpr Margin STANDARD_MARGIN{58, 18, 52, 48};
// The map fills its card; only the title needs room.
constexpr Margin MAP_MARGIN{0, 0, 34, 0};

constexpr std::string_view FONT_FAMILY = "Inter, Segoe UI, sans-serif";
constexpr std::string_view FONT_COLOR = "#34425a";
constexpr int FONT_SIZE = 12;
constexpr std::string_view TITLE_COLOR = "#172033";
constexpr int TITLE_FONT_SIZE = 17;
constexpr double TITLE_X = 0.02;
constexpr std::string_view GRID_COLOR = "#e7ebf2";
constexpr std::string_view ZERO_LINE_COLOR = "#cbd3df";
constexpr std::string_view LEGEND_BACKGROUND = "rgba(255,255,255,.82)";

// The plain white theme of the charting library, written out as layout settings because plotly.js
// has no named themes: white backgrounds, pale axis lines, no tick marks, its colour sequence.
constexpr std::string_view THEME_LINE_COLOR = "#EBF0F8";
constexpr int THEME_ZERO_LINE_WIDTH = 2;
constexpr int THEME_AXIS_TITLE_STANDOFF = 15;
constexpr std::array<std::string_view, 10> THEME_COLORWAY = {"#636efa", "#EF553B", "#00cc96", "#ab63fa",
                                                             "#FFA15A", "#19d3f3", "#FF6692", "#B6E880",
                                                             "#FF97FF", "#FECB52"};

constexpr std::string_view MAP_TITLE = "Epicentre and stations";
constexpr double MAP_CENTER_LAT = 40.82;
constexpr double MAP_CENTER_LON = 14.12;
constexpr double MAP_ZOOM = 9.3;
constexpr std::string_view POSITRON_SOURCE = "carto-positron";
constexpr std::string_view POSITRON_ATTRIBUTION = "© OpenStreetMap contributors © CARTO";
constexpr std::array<std::string_view, 4> POSITRON_SUBDOMAINS = {"a", "b", "c", "d"};
constexpr int TILE_SIZE = 256;
constexpr int POSITRON_MAX_ZOOM = 20;

Json margin(const Margin& m) { return {{"l", m.left}, {"r", m.right}, {"t", m.top}, {"b", m.bottom}}; }

Json axis_style() {
    return {
        {"showgrid", true},
        {"gridcolor", GRID_COLOR},
        {"linecolor", THEME_LINE_COLOR},
        {"ticks", ""},
        {"zerolinecolor", ZERO_LINE_COLOR},
        {"zerolinewidth", THEME_ZERO_LINE_WIDTH},
        {"automargin", true},
        {"title", {{"standoff", THEME_AXIS_TITLE_STANDOFF}}},
    };
}

// Settings named here replace a figure's own, while keys left out, such as the title text or an
// axis range, survive the merge.
Json standard_style() {
    return {
        {"paper_bgcolor", "white"},
        {"plot_bgcolor", "white"},
        {"colorway", THEME_COLORWAY},
        {"hoverlabel", {{"align", "left"}}},
        {"margin", margin(STANDARD_MARGIN)},
        {"font", {{"family", FONT_FAMILY}, {"color", FONT_COLOR}, {"size", FONT_SIZE}}},
        {"title",
         {{"x", TITLE_X},
          {"xanchor", "left"},
          {"font", {{"size", TITLE_FONT_SIZE}, {"color", TITLE_COLOR}}}}},
        {"legend", {{"bgcolor", LEGEND_BACKGROUND}, {"borderwidth", 0}}},
        {"hovermode", "x unified"},
        {"xaxis", axis_style()},
        {"yaxis", axis_style()},
    };
}

// The axis ranges of an empty chart follow the kind of chart its title names.
void set_blank_ranges(Json& layout, std::string_view title) {
    // The match is case-sensitive and on the start of the title, so rewording a title can lose its
    // ranges; a title that fits none of the prefixes leaves the axes without a range.
    if (title.starts_with("Acceleration")) {
        // Plain numbers in braces become a JSON array, whereas pairs that start with a string
        // become an object.
        layout["xaxis"]["range"] = {0, 1};
        layout["yaxis"]["range"] = {-1, 1};
        layout["yaxis"]["tickmode"] = "array";
        layout["yaxis"]["tickvals"] = {-1, 0, 1};
    } else if (title.starts_with("Elastic")) {
        layout["xaxis"]["range"] = {0, 2};
        layout["yaxis"]["range"] = {0, 1};
    } else if (title.starts_with("Husid")) {
        layout["xaxis"]["range"] = {0, 1};
        layout["yaxis"]["range"] = {0, 1};
    }
}

}  // namespace

// Merges recursively and in place: objects are combined key by key, while arrays, scalars and
// nulls replace what was there as a whole. Merging {"title": {"x": 0.02}} into {"title": {"text":
// "A"}} keeps the text and adds x.
void merge_layout(Json& layout, const Json& settings) {
    if (!settings.is_object()) {
        layout = settings;
        return;
    }
    if (!layout.is_object()) layout = Json::object();
    for (const auto& [key, value] : settings.items()) {
        // Indexing creates a missing key as null, which the recursive call then turns into an
        // object.
        Json& target = layout[key];
        // plotly.js also takes a title as a bare string; turn it into its object form so that merged
        // title settings keep the text.
        if (key == "title" && target.is_string() && value.is_object()) target = Json{{"text", target}};
        if (value.is_object()) {
            merge_layout(target, value);
        } else {
            target = value;
        }
    }
}

// Changes the figure in place and returns the same reference. Input that is not an object is
// replaced by an empty figure, and "data" that is absent or not an array becomes an empty array,
// so traces must be stored as an array beforehand to be kept.
Json& style_figure(Json& figure) {
    if (!figure.is_object()) figure = Json::object();
    if (!figure.contains("data") || !figure["data"].is_array()) figure["data"] = Json::array();
    // A missing "layout" is created here as null, and merge_layout makes it an object.
    merge_layout(figure["layout"], standard_style());
    return figure;
}

Json blank_figure(const std::string& title, const std::string& x_title, const std::string& y_title) {
    Json figure = {{"data", Json::array()},
                   {"layout",
                    {{"title", {{"text", title}}},
                     {"xaxis", {{"title", {{"text", x_title}}}}},
                     {"yaxis", {{"title", {{"text", y_title}}}}}}}};
    set_blank_ranges(figure["layout"], title);
    // The function returns by value, so the caller gets a copy and not a reference to the local
    // figure.
    return style_figure(figure);
}

// The source's key, the layer's id and the layer's "source" share one constant; the layer finds
// its tiles through that name, so the key and the reference must stay equal.
Json positron_map_style() {
    Json tiles = Json::array();
    for (const std::string_view subdomain : POSITRON_SUBDOMAINS) {
        // The map library fills in {z}, {x} and {y} for each tile; only the subdomain is set here,
        // giving one address per subdomain to spread requests over.
        tiles.push_back("https://" + std::string(subdomain) +
                        ".basemaps.cartocdn.com/light_all/{z}/{x}/{y}.png");
    }
    // No "glyphs" entry: without it the map library draws marker labels with local fonts, so they
    // show offline too.
    return {
        {"version", 8},
        {"sources",
         {{POSITRON_SOURCE,
           {{"type", "raster"},
            {"tiles", tiles},
            {"tileSize", TILE_SIZE},
            {"maxzoom", POSITRON_MAX_ZOOM},
            {"attribution", POSITRON_ATTRIBUTION}}}}},
        {"layers", Json::array({{{"id", POSITRON_SOURCE}, {"type", "raster"}, {"source", POSITRON_SOURCE}}})},
    };
}

Json blank_map_figure() {
    // A map trace without points still makes the library draw the map, so the background shows
    // before any station is known.
    Json trace = {{"type", "scattermap"},
                  {"lat", Json::array()},
                  {"lon", Json::array()},
                  {"mode", "markers"},
                  {"showlegend", false}};
    Json figure = {{"data", Json::array({trace})},
                   {"layout",
                    {{"title", {{"text", MAP_TITLE}}},
                     {"map",
                      {{"style", positron_map_style()},
                       {"center", {{"lat", MAP_CENTER_LAT}, {"lon", MAP_CENTER_LON}}},
                       {"zoom", MAP_ZOOM}}}}}};
    style_figure(figure);
    // Must come after style_figure, whose standard margin would otherwise overwrite this one and
    // leave a border around the map.
    merge_layout(figure["layout"], {{"margin", margin(MAP_MARGIN)}});
    return figure;
}

}  // namespace app
