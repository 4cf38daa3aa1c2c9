// A small dashboard that exercises the page framework in a real browser: drop-down, store, chained
// bindings, a slow binding, a failing binding, dialog-like class toggles, a chart and a tile map.
// Prints "Serving on http://127.0.0.1:<port>/" once it answers. Options: --web DIR, --assets DIR,
// --port N (0, the default, takes a free port).

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "common/error.h"
#include "web/dashboard.h"

namespace {

using web::Address;
using web::CallContext;
using web::Element;
using web::Json;
using web::Update;

constexpr double MAX_DEMO_DELAY_MS = 10000;

Json fruit_options() {
    return Json::array({{{"label", "Apple"}, {"value", "apple"}},
                        {{"label", "Banana"}, {"value", "banana"}},
                        {{"label", "Cherry"}, {"value", "cherry"}},
                        {{"label", "<b>Durian</b> & co"}, {"value", "durian"}}});
}

Json line_figure(const std::string& title) {
    return {{"data", Json::array({{{"type", "scatter"},
                                   {"mode", "lines"},
                                   {"x", {0, 1, 2, 3}},
                                   {"y", {0, 1, 0, 2}},
                                   {"name", "trace"}}})},
            {"layout", {{"title", {{"text", title}}}, {"meta", {{"kind", "demo"}}}}}};
}

// A tile map styled inline (one raster source) so markers and labels draw even when the tiles
// cannot be fetched; offline, plotly.js rejects its promise with "Map error." all the same.
Json map_figure() {
    const Json style = {
        {"version", 8},
        {"sources",
         {{"positron",
           {{"type", "raster"},
            {"tiles", {"https://a.basemaps.cartocdn.com/light_all/{z}/{x}/{y}.png"}},
            {"tileSize", 256}}}}},
        {"layers", Json::array({{{"id", "positron"}, {"type", "raster"}, {"source", "positron"}}})}};
    return {{"data", Json::array({{{"type", "scattermap"},
                                   {"lat", {40.8, 40.85}},
                                   {"lon", {14.1, 14.2}},
                                   {"mode", "markers+text"},
                                   {"text", {"ST01", "ST02"}},
                                   {"marker", {{"size", 12}}}}})},
            {"layout",
             {{"map", {{"style", style}, {"center", {{"lat", 40.82}, {"lon", 14.15}}}, {"zoom", 9}}},
              {"margin", {{"l", 0}, {"r", 0}, {"t", 0}, {"b", 0}}}}}};
}

Element page() {
    Element root = web::html("main", "demo-shell");
    root.add(web::store("chosen"));
    root.add(web::html("section", "demo-row",
                       {web::dropdown("fruit", fruit_options(), nullptr, "Pick a fruit…", false, true, 46),
                        web::text_element("pre", "—", "fruit-text").with_id("fruit-text"),
                        web::text_element("p", "Chain: not run", "chain-text").with_id("chain-text")}));
    root.add(web::html("section", "demo-row",
                       {web::dropdown("variety", Json::array(), nullptr, "Variety…"),
                        web::text_element("p", "No variety").with_id("variety-text")}));
    root.add(web::html("section", "demo-row",
                       {web::number_input("delay-input", 0, "any", "Delay (ms)"),
                        web::text_element("p", "No answer yet").with_id("delay-text")}));
    root.add(
        web::html("section", "demo-row",
                  {web::button("count-button", "Count", "count-button", "Counts; every second click fails"),
                   web::text_element("p", "Not counted").with_id("count-text")}));
    root.add(web::html(
        "section", "demo-row",
        {web::button("open-box", "Open"), web::button("close-box", "×", {}, "Close"),
         web::html("div", "box hidden", {web::text_element("p", "Inside the box")}).with_id("box")}));
    root.add(web::html(
        "section", "demo-row",
        {web::link("A link", "", true).with_id("demo-link"), web::image("demo-image", "", "A demo image")}));
    root.add(web::graph("demo-graph", line_figure("Nothing picked"), {{"displaylogo", false}}));
    root.add(web::graph("demo-map", map_figure(), {{"displaylogo", false}}));
    return root;
}

void add_bindings(web::Dashboard& dashboard) {
    dashboard.add_binding(
        {"pick_fruit",
         {{"fruit-text", "children"}, {"chosen", "data"}, {"variety", "options"}, {"variety", "value"}},
         {{"fruit", "value"}},
         {},
         web::RunAtLoad::No,
         [](const CallContext& context) -> std::vector<Update> {
             const Json& fruit = context.inputs.at(0);
             if (fruit.is_null())
                 return {web::no_update(), web::no_update(), web::no_update(), web::no_update()};
             const std::string name = fruit.get<std::string>();
             Json varieties = Json::array();
             for (int index = 0; index < 3; ++index) {
                 varieties.push_back(
                     {{"label", name + " variety " + std::to_string(index)}, {"value", index}});
             }
             return {"You picked " + name, fruit, varieties, 0};
         }});
    dashboard.add_binding({"describe_variety",
                           {{"variety-text", "children"}},
                           {{"variety", "value"}},
                           {{"chosen", "data"}},
                           web::RunAtLoad::No,
                           [](const CallContext& context) -> std::vector<Update> {
                               const Json& variety = context.inputs.at(0);
                               if (!variety.is_number_integer()) return {"No variety"};
                               return {"Variety " + variety.dump() + " of " +
                                       context.states.at(0).get<std::string>()};
                           }});
    dashboard.add_binding({"describe_choice",
                           {{"chain-text", "children"}, {"demo-graph", "figure"}},
                           {{"chosen", "data"}},
                           {},
                           web::RunAtLoad::Yes,
                           [](const CallContext& context) -> std::vector<Update> {
                               const Json& chosen = context.inputs.at(0);
                               if (chosen.is_null()) return {"Chain: none", web::no_update()};
                               const std::string name = chosen.get<std::string>();
                               return {"Chain: " + name, line_figure("Chart of " + name)};
                           }});
    dashboard.add_binding({"answer_after_delay",
                           {{"delay-text", "children"}},
                           {{"delay-input", "value"}},
                           {},
                           web::RunAtLoad::No,
                           [](const CallContext& context) -> std::vector<Update> {
                               const Json& delay = context.inputs.at(0);
                               if (!delay.is_number()) return {web::no_update()};
                               const double ms = std::min(delay.get<double>(), MAX_DEMO_DELAY_MS);
                               std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
                               return {"Answer for " + delay.dump()};
                           }});
    dashboard.add_binding(
        {"count_clicks",
         {{"count-text", "children"}, {"demo-link", "href"}, {"demo-image", "title"}},
         {{"count-button", "n_clicks"}},
         {{"fruit", "value"}},
         web::RunAtLoad::No,
         [](const CallContext& context) -> std::vector<Update> {
             const int clicks = context.inputs.at(0).get<int>();
             if (clicks % 2 == 0)
                 throw viewer::Error("Deliberate failure on click " + std::to_string(clicks));
             const Json& fruit = context.states.at(0);
             const std::string name = fruit.is_null() ? "nothing" : fruit.get<std::string>();
             return {"Clicked " + std::to_string(clicks) + " with " + name,
                     "/assets/demo.css?clicks=" + std::to_string(clicks), web::no_update()};
         }});
    dashboard.add_binding({"toggle_box",
                           {{"box", "className"}},
                           {{"open-box", "n_clicks"}, {"close-box", "n_clicks"}},
                           {},
                           web::RunAtLoad::No,
                           [](const CallContext& context) -> std::vector<Update> {
                               return {context.triggered_by("open-box") ? "box" : "box hidden"};
                           }});
}

std::string option_value(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) return argv[i + 1];
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string web_folder = option_value(argc, argv, "--web", WEB_DEMO_RUNTIME_DIR "/web");
        const std::string assets_folder = option_value(argc, argv, "--assets", WEB_DEMO_ASSETS_DIR);
        const int port = std::stoi(option_value(argc, argv, "--port", "0"));

        web::Dashboard dashboard({"Framework demo", "Working…"}, assets_folder, web_folder);
        dashboard.set_layout(page());
        add_bindings(dashboard);
        dashboard.server().bind("127.0.0.1", port);
        std::cout << "Serving on http://127.0.0.1:" << dashboard.server().port() << "/" << std::endl;
        dashboard.server().serve();
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
