#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "web/binding.h"
#include "web/dashboard.h"

namespace app {

// shakemap_data_uri: the shaking map at `path` as a PNG data URI, converted once per stay of its event
// in memory and kept in SHAKE_IMAGE_CACHE. Throws viewer::Error when the file cannot be read or decoded;
// nothing is kept then, so the next display tries again.
std::string shakemap_data_uri(const std::filesystem::path& path);

// update_shakemap: the same image source for the map card and the enlarged dialog, or two empty texts
// when no event is held for `event_name`, it has no maps, no map is chosen or the map cannot be shown.
// A map index past either end shows the nearest map.
std::vector<web::Update> update_shakemap(const web::Json& event_name, const web::Json& map_index);

void register_shakemap_binding(web::Dashboard& dashboard);

}  // namespace app
