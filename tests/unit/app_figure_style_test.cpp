/*
 * Checks the layout settings that figures share and the blank figures shown when there is nothing
 * to plot. style_figure writes the standard look into a figure that may already carry settings,
 * and merge_layout then lays a chart's own changes over it. The blank chart and the blank map are
 * checked for that same look plus their own ranges, margins and map style. Expected values are
 * read by JSON pointer, so one helper serves settings at any depth.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/figures/figure_style.h"

namespace {

using app::Json;

// A path that does not resolve gives null instead of throwing, so a missing setting shows up as a
// failed comparison. The price is that an absent key and a key set to null look the same here.
Json at(const Json& json, const std::string& pointer) {
    return json.value(Json::json_pointer(pointer), Json());
}

TEST(FigureStyle, StandardStyleSetsEveryLayoutSetting) {
    Json figure = {{"data", Json::array()}, {"layout", Json::object()}};
    app::style_figure(figure);
    const Json& layout = figure["layout"];

    // Most entries are single values, but /margin is compared as a whole object, so an additional
    // side or key in it would fail too.
    const std::vector<std::pair<std::string, Json>> expected = {
        {"/paper_bgcolor", "white"},
        {"/plot_bgcolor", "white"},
        {"/margin", {{"l", 58}, {"r", 18}, {"t", 52}, {"b", 48}}},
        {"/font/family", "Inter, Segoe UI, sans-serif"},
        {"/font/color", "#34425a"},
        {"/font/size", 12},
        {"/title/x", 0.02},
        {"/title/xanchor", "left"},
        {"/title/font/size", 17},
        {"/title/font/color", "#172033"},
        {"/legend/bgcolor", "rgba(255,255,255,.82)"},
        {"/legend/borderwidth", 0},
        {"/hovermode", "x unified"},
        {"/xaxis/gridcolor", "#e7ebf2"},
        {"/xaxis/zerolinecolor", "#cbd3df"},
        {"/yaxis/gridcolor", "#e7ebf2"},
        {"/yaxis/zerolinecolor", "#cbd3df"},
    };
    for (const auto& [pointer, value] : expected) {
        SCOPED_TRACE(pointer);
        EXPECT_EQ(at(layout, pointer), value);
    }
    // The theme is written out: plotly.js has no named templates to fall back on.
    EXPECT_FALSE(layout.contains("template"));
}

TEST(FigureStyle, LaterSettingsReplaceOnlyTheKeysTheyName) {
    Json figure = {{"data", Json::array({{{"type", "scatter"}}})},
                   {"layout", {{"title", {{"text", "Spectra"}}}, {"xaxis", {{"range", {0, 2}}}}}}};
    app::style_figure(figure);
    // The merge has to descend into nested objects. Only title.font.size is named, so color beside
    // it and text above it must stay; likewise the top margin goes from 52 to 34 while l, r and b
    // keep their values. Replacing whole top-level objects would lose all of these.
    app::merge_layout(figure["layout"], {{"title", {{"font", {{"size", 13}}}}},
                                         {"legend", {{"x", 1}, {"xanchor", "right"}}},
                                         {"margin", {{"t", 34}}}});
    const Json& layout = figure["layout"];

    EXPECT_EQ(at(layout, "/title/font/size"), 13);
    EXPECT_EQ(at(layout, "/title/font/color"), "#172033");
    EXPECT_EQ(at(layout, "/title/x"), 0.02);
    EXPECT_EQ(at(layout, "/title/text"), "Spectra");
    EXPECT_EQ(at(layout, "/legend/x"), 1);
    EXPECT_EQ(at(layout, "/legend/bgcolor"), "rgba(255,255,255,.82)");
    EXPECT_EQ(layout["margin"], Json({{"l", 58}, {"r", 18}, {"t", 34}, {"b", 48}}));
    // Settings made before the style survive it, and the traces are untouched.
    EXPECT_EQ(at(layout, "/xaxis/range"), Json({0, 2}));
    EXPECT_EQ(figure["data"], Json::array({{{"type", "scatter"}}}));
}

TEST(FigureStyle, BareTitleTextSurvivesTheStyle) {
    // Both titles are plain strings and there is no data key. The style has to set a font inside
    // the title, which a string cannot hold, so the text must move to title.text first.
    Json figure = {{"layout", {{"title", "Husid plot"}, {"xaxis", {{"title", "t (s)"}}}}}};
    app::style_figure(figure);
    EXPECT_EQ(at(figure["layout"], "/title/text"), "Husid plot");
    EXPECT_EQ(at(figure["layout"], "/title/font/color"), "#172033");
    EXPECT_EQ(at(figure["layout"], "/xaxis/title/text"), "t (s)");
    // Reading a missing key of a non-const Json creates it as null, so this passes only if
    // style_figure itself added the array.
    EXPECT_TRUE(figure["data"].is_array());
}

TEST(FigureStyle, BlankFigureRangesFollowTheTitle) {
    struct Case {
        std::string title;
        Json x_range;
        Json y_range;
        Json y_ticks;
    };
    // The ranges are chosen by the title's wording, and case counts: the last two titles mention
    // acceleration but match no known chart. A nullptr stands for a setting that must be absent,
    // which the pointer helper reports as null.
    const std::vector<Case> cases = {
        {"Acceleration time history - dir NS", {0, 1}, {-1, 1}, {-1, 0, 1}},
        {"Elastic acceleration spectra", {0, 2}, {0, 1}, nullptr},
        {"Husid plot and Significant Duration", {0, 1}, {0, 1}, nullptr},
        {"Spectral acceleration", nullptr, nullptr, nullptr},
        {"acceleration in lower case", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Json figure = app::blank_figure(c.title, "t (s)", "Acc (g)");
        const Json& layout = figure["layout"];
        EXPECT_EQ(figure["data"], Json::array());
        EXPECT_EQ(at(layout, "/title/text"), c.title);
        EXPECT_EQ(at(layout, "/xaxis/title/text"), "t (s)");
        EXPECT_EQ(at(layout, "/yaxis/title/text"), "Acc (g)");
        EXPECT_EQ(at(layout, "/xaxis/range"), c.x_range);
        EXPECT_EQ(at(layout, "/yaxis/range"), c.y_range);
        EXPECT_EQ(at(layout, "/yaxis/tickvals"), c.y_ticks);
        EXPECT_EQ(at(layout, "/title/font/color"), "#172033");
        EXPECT_EQ(at(layout, "/margin/l"), 58);
    }
    // With the axis titles left out, the text is an empty string and not a missing key, which
    // would read as null here.
    EXPECT_EQ(at(app::blank_figure("Husid")["layout"], "/xaxis/title/text"), "");
}

TEST(FigureStyle, BlankMapIsAnEmptyTileMapWithAnInlineRasterStyle) {
    const Json figure = app::blank_map_figure();
    const Json& layout = figure["layout"];

    // The blank map keeps one trace without points, whereas a blank chart has no traces at all.
    // Code that asks whether a figure is empty has to allow for both forms.
    ASSERT_EQ(figure["data"].size(), 1u);
    EXPECT_EQ(figure["data"][0]["type"], "scattermap");
    EXPECT_EQ(figure["data"][0]["lat"], Json::array());
    EXPECT_EQ(figure["data"][0]["lon"], Json::array());
    EXPECT_EQ(at(layout, "/title/text"), "Epicentre and stations");
    EXPECT_EQ(at(layout, "/map/center"), Json({{"lat", 40.82}, {"lon", 14.12}}));
    EXPECT_EQ(at(layout, "/map/zoom"), 9.3);
    // The map's own margins replace the standard ones; the rest of the style stays.
    EXPECT_EQ(layout["margin"], Json({{"l", 0}, {"r", 0}, {"t", 34}, {"b", 0}}));
    EXPECT_EQ(at(layout, "/font/color"), "#34425a");
    EXPECT_EQ(at(layout, "/title/x"), 0.02);

    // A named basemap style would first fetch a style document and leave the whole map empty offline.
    const Json& style = layout["map"]["style"];
    ASSERT_TRUE(style.is_object());
    EXPECT_EQ(style, app::positron_map_style());
    EXPECT_EQ(style["version"], 8);
    EXPECT_FALSE(style.contains("glyphs")) << "a remote glyph server would hide the station labels offline";
    ASSERT_EQ(style["sources"].size(), 1u);
    const Json& source = style["sources"].begin().value();
    EXPECT_EQ(source["type"], "raster");
    EXPECT_EQ(source["attribution"], "© OpenStreetMap contributors © CARTO");
    EXPECT_EQ(source["tiles"], Json({"https://a.basemaps.cartocdn.com/light_all/{z}/{x}/{y}.png",
                                     "https://b.basemaps.cartocdn.com/light_all/{z}/{x}/{y}.png",
                                     "https://c.basemaps.cartocdn.com/light_all/{z}/{x}/{y}.png",
                                     "https://d.basemaps.cartocdn.com/light_all/{z}/{x}/{y}.png"}));
    ASSERT_EQ(style["layers"].size(), 1u);
    EXPECT_EQ(style["layers"][0]["type"], "raster");
    // The name of the source is free to change, but the layer must refer to that same name or it
    // would have no tiles to draw.
    EXPECT_EQ(style["layers"][0]["source"], style["sources"].begin().key());
}

}  // namespace
