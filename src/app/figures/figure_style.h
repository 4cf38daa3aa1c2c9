#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace app {

using Json = nlohmann::json;

// A plotly.js figure: {"data": [traces], "layout": {...}}. Settings merge into the layout key by key.
Json& style_figure(Json& figure);
// Merges `settings` into `layout`: objects recursively, every other value replaced.
void merge_layout(Json& layout, const Json& settings);
Json blank_figure(const std::string& title, const std::string& x_title = {}, const std::string& y_title = {});
Json blank_map_figure();
// The inline MapLibre style with the light Positron raster tiles (works offline: only tiles are missing).
Json positron_map_style();

}  // namespace app
