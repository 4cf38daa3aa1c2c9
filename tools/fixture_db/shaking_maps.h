#pragma once

#include <string>
#include <vector>

#include "database_plan.h"
#include "raster.h"

namespace fixture {

enum class Ordinate { Pga, Sa03, Sa1 };
enum class Direction { Horizontal, Vertical };

inline constexpr Ordinate ORDINATES[] = {Ordinate::Pga, Ordinate::Sa03, Ordinate::Sa1};
inline constexpr Direction DIRECTIONS[] = {Direction::Horizontal, Direction::Vertical};

inline constexpr int SHAKING_MAP_WIDTH = 800;
inline constexpr int SHAKING_MAP_HEIGHT = 600;
inline constexpr int ENVELOPE_WIDTH = 600;
inline constexpr int ENVELOPE_HEIGHT = 500;

// One estimated-shaking map of an event, as the network publishes them.
struct PublishedMap {
    char soil_class;  // EC8 ground type the map assumes
    Ordinate ordinate;
    Direction direction;
    Raster::Channels channels;  // RGB maps are written as JPEG, RGBA ones as PNG
};

// The maps published for every event.
std::vector<PublishedMap> published_shaking_maps();

// "Shaking_map_C_soil_Sa0_3s_largest_horizontal.jpg" and the like.
std::string shaking_map_file_name(const PublishedMap& map);

// "Envelope_Sa03s_horizontal.png" and the like.
std::string envelope_file_name(Ordinate ordinate, Direction direction);

Raster draw_shaking_map(const EventPlan& event, const PublishedMap& map);

// The largest shaking of all `events` at every point of the area.
Raster draw_envelope(const std::vector<const EventPlan*>& events, Ordinate ordinate, Direction direction);

}  // namespace fixture
