#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "web/binding.h"
#include "web/dashboard.h"

namespace app {

// shakemap_data_uri: the shaking map at `path` as a PNG data URI, converted once per stay of its event
// in memory and kept in SHAKE_IMAGE_CACHE. A map wider or taller than imaging::MAX_MAP_SIDE is scaled down to
// fit first. A request for a map another request is converting waits for that conversion and gets
// its result, so the map is decoded once. Throws viewer::Error when the file cannot be read or
// decoded, to every request waiting for it; nothing is kept then, so the next display tries again.
std::string shakemap_data_uri(const std::filesystem::path& path);

// Test hooks into shakemap_data_uri, called without any lock held: `converting` as a request starts
// converting a map, `joining` as a request starts waiting for another's conversion of the same map.
struct ShakemapConversionHooks {
    std::function<void(const std::filesystem::path&)> converting;
    std::function<void(const std::filesystem::path&)> joining;
};
// Installs `hooks` for every later request (empty hooks remove them). Not for use while requests run.
void set_shakemap_conversion_hooks(ShakemapConversionHooks hooks);

// update_shakemap: the same image source for the map card and the enlarged dialog, or two empty texts
// when no event is held for `event_name`, it has no maps, no map is chosen or the map cannot be shown.
// A map index past either end shows the nearest map.
std::vector<web::Update> update_shakemap(const web::Json& event_name, const web::Json& map_index);

void register_shakemap_binding(web::Dashboard& dashboard);

}  // namespace app
