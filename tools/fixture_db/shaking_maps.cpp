/*
 * Paints maps of estimated earthquake shaking, for one event or as the maximum over several, and
 * names the image files. An event plan is reduced to an EventField, shaking_log10_g() evaluates it
 * at a coarse set of points, and SampledField interpolates between them for each pixel.
 * intensity() and shaking_colour() then turn the logarithm into a colour. Grid, markers and legend
 * go on top in that order, and the legend must come last because it clears its own band.
 */
#include "shaking_maps.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "random.h"

namespace fixture {

namespace {

// The geographic frame of every map.
constexpr double FRAME_WEST = 13.90;
constexpr double FRAME_EAST = 14.35;
constexpr double FRAME_SOUTH = 40.70;
constexpr double FRAME_NORTH = 40.95;
constexpr double GRID_STEP_DEGREES = 0.05;
constexpr double KM_PER_DEGREE = 111.195;
constexpr double FRAME_MID_LATITUDE_COS = 0.7576;  // cos(40.75°)
constexpr int LEGEND_HEIGHT = 28;
constexpr int LEGEND_MARGIN = 40;

// Shaking is coloured from 1e-4 g (white) to 0.5 g (dark red) on a logarithmic scale.
constexpr double COLOUR_LOG10_MIN = -4.0;
constexpr double COLOUR_LOG10_MAX = -0.3;

const Colour GRID_COLOUR{60, 60, 60, 70};
const Colour INK{20, 20, 20, 255};
const Colour STATION_FILL{255, 255, 255, 230};

// Maps degrees linearly to pixels and back. Latitude is flipped because row 0 is the northern
// edge. On an 800-pixel width, longitude 14.125 is half-way across the frame and lands at x = 400.
struct Projection {
    int width;
    int map_height;  // above the legend
    double x(double longitude) const { return (longitude - FRAME_WEST) / (FRAME_EAST - FRAME_WEST) * width; }
    double y(double latitude) const {
        return (FRAME_NORTH - latitude) / (FRAME_NORTH - FRAME_SOUTH) * map_height;
    }
    // The inverse takes the pixel centre, hence the 0.5. Pixels past the edge extrapolate, which
    // SampledField uses for its outermost samples.
    double longitude(int px) const { return FRAME_WEST + (px + 0.5) / width * (FRAME_EAST - FRAME_WEST); }
    double latitude(int py) const {
        return FRAME_NORTH - (py + 0.5) / map_height * (FRAME_NORTH - FRAME_SOUTH);
    }
};

// Ground response of the area: slow undulations standing for the varying geology, the same for every event.
double site_term(double latitude, double longitude) {
    // The amplitudes add up to at most 0.16 in log10, a factor of about 1.45 either way.
    return 0.10 * std::sin(41.0 * longitude + 1.3) * std::cos(57.0 * latitude - 0.4) +
           0.06 * std::sin(23.0 * (latitude + longitude) + 2.1);
}

struct EventField {
    double latitude, longitude, depth_km, magnitude;
    double lobe_azimuth;  // of the radiation pattern's larger lobes
};

// The azimuth comes from a generator keyed to the event alone, so each map and envelope showing
// the event gets the same lobes, in whatever order they are drawn. Half a turn covers all cases
// because the pattern repeats every 180 degrees.
EventField field_of(const EventPlan& event) {
    Random random = Random::for_stream(event.stream, {0x5EA5u});
    return EventField{event.latitude, event.longitude, event.depth_km, event.magnitude,
                      random.uniform(0.0, std::numbers::pi)};
}

// log10 of the estimated shaking in g at one point.
double shaking_log10_g(const EventField& e, double latitude, double longitude, Ordinate ordinate,
                       Direction direction, double soil_term, double site) {
    // Offsets in km on a locally flat earth; a degree of longitude is shortened by the cosine of
    // the latitude.
    const double dx = (longitude - e.longitude) * KM_PER_DEGREE * FRAME_MID_LATITUDE_COS;
    const double dy = (latitude - e.latitude) * KM_PER_DEGREE;
    const double horizontal2 = dx * dx + dy * dy;
    // The added 1 km² keeps the logarithm finite, and not negative, even at the epicentre of an
    // event with zero depth.
    const double r2 = horizontal2 + e.depth_km * e.depth_km + 1.0;
    double decay = 0.8;  // half the geometric spreading of 1.6, applied to log10 of the squared distance
    double offset = 0.0;
    switch (ordinate) {
        case Ordinate::Pga:
            break;
        case Ordinate::Sa03:
            decay = 0.72;
            offset = 0.35;
            break;
        case Ordinate::Sa1:
            decay = 0.65;
            // Magnitude 3 gives -0.45 and magnitude 4 gives -0.30, so larger events are relatively
            // stronger at this longer period.
            offset = -0.45 + 0.15 * (e.magnitude - 3.0);
            break;
    }
    // Subtracting 0.3 in log10 roughly halves the shaking.
    if (direction == Direction::Vertical) offset -= 0.3;
    // Four-lobed radiation, cos 2(azimuth - lobe), written without trigonometry per point.
    double radiation = 0.0;
    // At the epicentre the azimuth is undefined and the divisions would be 0 / 0, so the term
    // stays zero.
    if (horizontal2 > 0.0) {
        // Azimuth runs clockwise from north, so dy is the cosine side and dx the sine side. These
        // are the double-angle formulas with the squared distance divided out.
        const double cos2 = (dy * dy - dx * dx) / horizontal2;
        const double sin2 = 2.0 * dx * dy / horizontal2;
        radiation = 0.08 * (cos2 * std::cos(2.0 * e.lobe_azimuth) + sin2 * std::sin(2.0 * e.lobe_azimuth));
    }
    // For PGA, horizontal, magnitude 4 and depth 3 km at the epicentre, r2 is 10 and the sum is
    // -3.2 + 3.0 - 0.8 = -1, or 0.1 g before the soil and site terms.
    return -3.2 + 0.75 * e.magnitude - decay * std::log10(r2) + offset + soil_term + site + radiation;
}

// The fields are smooth: they are computed every few pixels and interpolated in between.
constexpr int FIELD_SAMPLE_STEP = 4;

// Calls the field only in its constructor, so whatever the callable refers to need not live on
// afterwards. An 800 by 572 frame takes 202 by 145 samples, 29290 calls instead of one for each of
// the 480000 pixels filled. The two extra columns and rows leave a right and a lower neighbour for
// the last pixel even when the size is not a multiple of the step.
class SampledField {
  public:
    SampledField(const Projection& frame,
                 const std::function<double(double latitude, double longitude)>& field)
        : columns_(frame.width / FIELD_SAMPLE_STEP + 2),
          rows_(frame.map_height / FIELD_SAMPLE_STEP + 2),
          values_(static_cast<std::size_t>(columns_) * rows_) {
        for (int j = 0; j < rows_; ++j) {
            const double latitude = frame.latitude(j * FIELD_SAMPLE_STEP);
            for (int i = 0; i < columns_; ++i) {
                values_[static_cast<std::size_t>(j) * columns_ + i] =
                    field(latitude, frame.longitude(i * FIELD_SAMPLE_STEP));
            }
        }
    }

    // Points beyond the sampled frame (the legend band below the map) take the frame's edge values.
    double at(int x, int y) const {
        // The limits keep i + 1 and j + 1 inside the table. With 145 rows, y = 599 would give row
        // 149 and is held at 143.
        const int i = std::min(x / FIELD_SAMPLE_STEP, columns_ - 2);
        const int j = std::min(y / FIELD_SAMPLE_STEP, rows_ - 2);
        const double fx = static_cast<double>(x % FIELD_SAMPLE_STEP) / FIELD_SAMPLE_STEP;
        const double fy = static_cast<double>(y % FIELD_SAMPLE_STEP) / FIELD_SAMPLE_STEP;
        auto value = [this](int column, int row) {
            return values_[static_cast<std::size_t>(row) * columns_ + column];
        };
        // Interpolates along the two sample rows first, then between them. At x = 6, i is 1 and fx
        // is 0.5, half-way between samples 1 and 2.
        const double top = value(i, j) + fx * (value(i + 1, j) - value(i, j));
        const double bottom = value(i, j + 1) + fx * (value(i + 1, j + 1) - value(i, j + 1));
        return top + fy * (bottom - top);
    }

  private:
    // Both counts must stay declared before values_, whose initialiser reads them: members are
    // initialised in declaration order.
    int columns_;
    int rows_;
    std::vector<double> values_;
};

// Maps -4 to 0 and -0.3 to 1; 0.1 g, or -1, gives 3 / 3.7, about 0.81. Values outside 0 to 1 may
// result, and shaking_colour() clamps them.
double intensity(double log10_g) {
    return (log10_g - COLOUR_LOG10_MIN) / (COLOUR_LOG10_MAX - COLOUR_LOG10_MIN);
}

void draw_grid(Raster& image, const Projection& frame) {
    // Lines start one step inside the frame. The 1e-9 margin stops accumulated rounding from
    // adding one on the far border.
    for (double lon = FRAME_WEST + GRID_STEP_DEGREES; lon < FRAME_EAST - 1e-9; lon += GRID_STEP_DEGREES) {
        image.line(frame.x(lon), 0, frame.x(lon), frame.map_height - 1, GRID_COLOUR);
    }
    for (double lat = FRAME_SOUTH + GRID_STEP_DEGREES; lat < FRAME_NORTH - 1e-9; lat += GRID_STEP_DEGREES) {
        image.line(0, frame.y(lat), frame.width - 1, frame.y(lat), GRID_COLOUR);
    }
}

// Needs an image wider than both margins together, since right - left is a divisor. At 800 by 600
// the colour bar covers x 40 to 760 and y 580 to 592.
void draw_legend(Raster& image, const Projection& frame) {
    const int top = frame.map_height + 8;
    const int bottom = image.height() - 8;
    const int left = LEGEND_MARGIN;
    const int right = image.width() - LEGEND_MARGIN;
    // Opaque white wipes the field colours, and any marker parts, that reached below the map.
    image.rectangle(0, frame.map_height, image.width() - 1, image.height() - 1, Colour{255, 255, 255, 255});
    for (int x = left; x <= right; ++x) {
        const Colour colour = shaking_colour(static_cast<double>(x - left) / (right - left));
        for (int y = top; y <= bottom; ++y) image.set(x, y, colour);
    }
    image.outline_polygon({{left, top}, {right, top}, {right, bottom}, {left, bottom}}, INK);
    // One tick per decade of acceleration.
    for (double decade = COLOUR_LOG10_MIN; decade <= COLOUR_LOG10_MAX + 1e-9; decade += 1.0) {
        // Placed by the same intensity() as the map colours, so ticks and colours agree. On an
        // 800-pixel image the ticks for -4 to -1 fall near x = 40, 235, 429 and 624.
        const double x = left + intensity(decade) * (right - left);
        image.line(x, top - 5, x, top, INK);
    }
    image.outline_polygon(
        {{0, 0}, {image.width() - 1, 0}, {image.width() - 1, image.height() - 1}, {0, image.height() - 1}},
        INK);
}

void draw_station(Raster& image, double x, double y) {
    constexpr double SIZE = 6.0;
    // The first corner is the tip and points up, as y grows downwards.
    const std::vector<std::pair<double, double>> triangle{
        {x, y - SIZE}, {x + SIZE, y + SIZE * 0.7}, {x - SIZE, y + SIZE * 0.7}};
    image.fill_polygon(triangle, STATION_FILL);
    image.outline_polygon(triangle, INK);
}

void draw_epicentre(Raster& image, double x, double y, double radius) {
    const auto star = star_polygon(x, y, radius);
    image.fill_polygon(star, INK);
    image.outline_polygon(star, Colour{255, 255, 255, 255});
}

const char* ordinate_text(Ordinate ordinate) {
    switch (ordinate) {
        case Ordinate::Pga:
            return "PGA";
        case Ordinate::Sa03:
            return "Sa0_3s";
        case Ordinate::Sa1:
            return "Sa1s";
    }
    return "";
}

}  // namespace

// Yields seven maps: three ordinates by two directions for class C, plus the one for class B.
std::vector<PublishedMap> published_shaking_maps() {
    std::vector<PublishedMap> maps;
    for (const Ordinate ordinate : ORDINATES) {
        for (const Direction direction : DIRECTIONS) {
            maps.push_back({'C', ordinate, direction, Raster::Channels::Rgb});
        }
    }
    // A rock-site map, published as PNG with an alpha channel.
    maps.push_back({'B', Ordinate::Pga, Direction::Horizontal, Raster::Channels::Rgba});
    return maps;
}

std::string shaking_map_file_name(const PublishedMap& map) {
    std::string name = "Shaking_map_";
    name += map.soil_class;
    name += "_soil_";
    name += ordinate_text(map.ordinate);
    name += map.direction == Direction::Horizontal ? "_largest_horizontal" : "_vertical";
    name += map.channels == Raster::Channels::Rgb ? ".jpg" : ".png";
    return name;
}

// Spells the 0.3 s ordinate "Sa03s" where the shaking maps use "Sa0_3s", so ordinate_text() can't
// serve both.
std::string envelope_file_name(Ordinate ordinate, Direction direction) {
    std::string name = "Envelope_";
    switch (ordinate) {
        case Ordinate::Pga:
            name += "PGA";
            break;
        case Ordinate::Sa03:
            name += "Sa03s";
            break;
        case Ordinate::Sa1:
            name += "Sa1s";
            break;
    }
    name += direction == Direction::Horizontal ? "_horizontal.png" : "_vertical.png";
    return name;
}

Raster draw_shaking_map(const EventPlan& event, const PublishedMap& map) {
    Raster image(SHAKING_MAP_WIDTH, SHAKING_MAP_HEIGHT, map.channels);
    const Projection frame{SHAKING_MAP_WIDTH, SHAKING_MAP_HEIGHT - LEGEND_HEIGHT};
    const EventField field = field_of(event);
    // Softer ground amplifies: ground type C shakes more than B.
    const double soil_term = map.soil_class == 'B' ? -0.05 : 0.08;
    const SampledField shaking(frame, [&](double lat, double lon) {
        return shaking_log10_g(field, lat, lon, map.ordinate, map.direction, soil_term, site_term(lat, lon));
    });
    image.fill([&](int x, int y) { return shaking_colour(intensity(shaking.at(x, y))); });
    draw_grid(image, frame);
    for (const StationPlan& station : event.stations) {
        draw_station(image, frame.x(station.longitude), frame.y(station.latitude));
    }
    draw_epicentre(image, frame.x(event.longitude), frame.y(event.latitude), 11.0);
    draw_legend(image, frame);
    return image;
}

Raster draw_envelope(const std::vector<const EventPlan*>& events, Ordinate ordinate, Direction direction) {
    Raster image(ENVELOPE_WIDTH, ENVELOPE_HEIGHT, Raster::Channels::Rgb);
    const Projection frame{ENVELOPE_WIDTH, ENVELOPE_HEIGHT - LEGEND_HEIGHT};
    std::vector<EventField> fields;
    // Each field is derived once here instead of again at every sample point. The pointers in
    // events must not be null.
    for (const EventPlan* event : events) fields.push_back(field_of(*event));
    // Equals the class C term in draw_shaking_map(), so an envelope is comparable with the class C
    // maps.
    constexpr double ENVELOPE_SOIL_TERM = 0.08;
    const SampledField envelope(frame, [&](double lat, double lon) {
        const double site = site_term(lat, lon);
        // Starting at the bottom of the colour scale makes the map white when there are no events.
        double largest = COLOUR_LOG10_MIN;
        for (const EventField& field : fields) {
            // The logarithm is increasing, so the largest log10 value belongs to the largest
            // shaking.
            largest = std::max(
                largest, shaking_log10_g(field, lat, lon, ordinate, direction, ENVELOPE_SOIL_TERM, site));
        }
        return largest;
    });
    image.fill([&](int x, int y) { return shaking_colour(intensity(envelope.at(x, y))); });
    draw_grid(image, frame);
    for (const EventPlan* event : events) {
        draw_epicentre(image, frame.x(event->longitude), frame.y(event->latitude), 6.0);
    }
    draw_legend(image, frame);
    return image;
}

}  // namespace fixture
