/*
 * Rasterises the epicentre marker in memory and wraps it as a PNG data URI. The vertices are
 * computed once per drawing; sub-pixel samples are then tested against the outline, by distance to
 * the edges, and after that against the interior. The samples that hit give a pixel its mean
 * colour, and their share of all samples gives its opacity.
 */
#include "app/figures/epicentre_star.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/figures/figures.h"

namespace app {
namespace {

constexpr int CANVAS_SIZE = 128;
constexpr double CENTRE = 64.0;
constexpr int VERTEX_COUNT = 10;
constexpr double TIP_RADIUS = 54.0;
constexpr double INNER_RADIUS = 23.0;
constexpr double OUTLINE_WIDTH = 4.0;
// Samples per pixel along each axis: edges get 16 coverage levels.
constexpr int SUPERSAMPLING = 4;

struct Point {
    double x;
    double y;
};

struct Colour {
    double red;
    double green;
    double blue;
};

constexpr Colour FILL{0xdc, 0x26, 0x26};     // #dc2626
constexpr Colour OUTLINE{0x99, 0x1b, 0x1b};  // #991b1b

// Tips and inner corners alternate every 36 degrees. Starting at -90 degrees points the first tip
// upwards, because image y grows downwards: k = 0 gives (64, 64 - 54) = (64, 10).
std::array<Point, VERTEX_COUNT> star_vertices() {
    std::array<Point, VERTEX_COUNT> vertices{};
    for (int k = 0; k < VERTEX_COUNT; ++k) {
        const double angle = -std::numbers::pi / 2 + k * std::numbers::pi / 5;
        const double radius = k % 2 == 0 ? TIP_RADIUS : INNER_RADIUS;
        vertices[k] = {CENTRE + radius * std::cos(angle), CENTRE + radius * std::sin(angle)};
    }
    return vertices;
}

// Squared, so the hot loop needs no square root.
double squared_distance_to_segment(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // t is the position of p projected onto the segment; clamping it to 0..1 makes an end point
    // the nearest one when p lies beyond it. a and b must differ, or this divides by zero.
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    const double ex = p.x - (a.x + t * dx);
    const double ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

// Even-odd rule; the star is a simple polygon, so this is its inside.
bool inside(Point p, const std::array<Point, VERTEX_COUNT>& polygon) {
    bool in = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point a = polygon[i];
        const Point b = polygon[j];
        // The first test holds only when the edge crosses the height of p, so horizontal edges are
        // skipped and b.y - a.y is never zero in the division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

}  // namespace

imaging::RgbaImage draw_epicentre_star() {
    const auto vertices = star_vertices();
    imaging::RgbaImage image{CANVAS_SIZE, CANVAS_SIZE,
                             std::vector<std::uint8_t>(CANVAS_SIZE * CANVAS_SIZE * 4, 0)};
    constexpr double samples = SUPERSAMPLING * SUPERSAMPLING;
    // Half the width, squared to match the squared distances: 4 * 4 / 4 = 4, which is a distance
    // of 2 pixels.
    constexpr double half_outline_squared = OUTLINE_WIDTH * OUTLINE_WIDTH / 4;
    // Pixels wholly outside the outlined tips' circle stay transparent; testing them is start-up time.
    constexpr double reach = TIP_RADIUS + OUTLINE_WIDTH / 2 + 1.5;
    for (int py = 0; py < CANVAS_SIZE; ++py) {
        for (int px = 0; px < CANVAS_SIZE; ++px) {
            const double cx = px + 0.5 - CENTRE;
            const double cy = py + 0.5 - CENTRE;
            if (cx * cx + cy * cy > reach * reach) continue;
            // Colours are summed premultiplied by their coverage, then divided back out.
            double coverage = 0.0;
            Colour sum{0, 0, 0};
            for (int sy = 0; sy < SUPERSAMPLING; ++sy) {
                for (int sx = 0; sx < SUPERSAMPLING; ++sx) {
                    const Point p{px + (sx + 0.5) / SUPERSAMPLING, py + (sy + 0.5) / SUPERSAMPLING};
                    double edge = INFINITY;
                    for (std::size_t i = 0; i < vertices.size(); ++i) {
                        edge = std::min(edge, squared_distance_to_segment(
                                                  p, vertices[i], vertices[(i + 1) % vertices.size()]));
                    }
                    const Colour* colour = nullptr;
                    // Tested before the interior, so the outline also covers its inner half, which
                    // lies within the star.
                    if (edge <= half_outline_squared) {
                        colour = &OUTLINE;
                    } else if (inside(p, vertices)) {
                        colour = &FILL;
                    }
                    if (!colour) continue;
                    coverage += 1.0;
                    sum.red += colour->red;
                    sum.green += colour->green;
                    sum.blue += colour->blue;
                }
            }
            // A pixel that no sample hit keeps its zero alpha, and the divisions below never get a
            // zero divisor.
            if (coverage == 0.0) continue;
            std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(py) * CANVAS_SIZE + px) * 4];
            // Only the samples that hit are averaged, so transparency does not darken the edges:
            // four outline and four fill samples give red (4 * 153 + 4 * 220) / 8 = 186.5, stored
            // as 187, with alpha 255 * 8 / 16 = 127.5, stored as 128.
            pixel[0] = static_cast<std::uint8_t>(std::lround(sum.red / coverage));
            pixel[1] = static_cast<std::uint8_t>(std::lround(sum.green / coverage));
            pixel[2] = static_cast<std::uint8_t>(std::lround(sum.blue / coverage));
            pixel[3] = static_cast<std::uint8_t>(std::lround(255.0 * coverage / samples));
        }
    }
    return image;
}

std::string epicentre_star_data_uri() {
    return imaging::png_data_uri(imaging::encode_png(draw_epicentre_star()));
}

}  // namespace app
