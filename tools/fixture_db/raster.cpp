/*
 * Draws simple shapes into an interleaved 8-bit pixel buffer and supplies the colours and star
 * outline used on maps. Lines, polygons and rectangles all end in blend(), while fill() goes
 * through set(); both drop points outside the image, so shapes may run over its edges. Nothing is
 * layered: each call changes the pixels left by earlier ones, so the drawing order shows in the
 * result.
 */
#include "raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace fixture {

// Every byte starts at 255, which makes a new image white and, with four channels, opaque.
Raster::Raster(int width, int height, Channels channels)
    : width_(width),
      height_(height),
      channels_(channels),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                  static_cast<std::size_t>(channels),
              255) {}

void Raster::set(int x, int y, Colour colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* pixel = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * channel_count()];
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
    if (channels_ == Channels::Rgba) pixel[3] = colour.a;
}

// The alpha byte of an RGBA image keeps its value; only the three colour bytes are mixed.
void Raster::blend(int x, int y, Colour colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* pixel = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * channel_count()];
    const int alpha = colour.a;
    auto mix = [alpha](std::uint8_t under, std::uint8_t over) {
        // Adding 127 rounds to the nearest value instead of down. Colour 60 with alpha 70 over
        // white gives (4200 + 47175 + 127) / 255 = 201; alpha 0 keeps the old value and 255
        // replaces it.
        return static_cast<std::uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
    };
    pixel[0] = mix(pixel[0], colour.r);
    pixel[1] = mix(pixel[1], colour.g);
    pixel[2] = mix(pixel[2], colour.b);
}

void Raster::fill(const std::function<Colour(int x, int y)>& colour_at) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) set(x, y, colour_at(x, y));
    }
}

void Raster::line(double x0, double y0, double x1, double y1, Colour colour) {
    const double length = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    // One step per pixel of the longer axis leaves no gaps: (0, 0) to (10, 4) takes 10 steps. The
    // minimum of 1 avoids dividing by zero when both ends coincide.
    const int steps = std::max(1, static_cast<int>(std::ceil(length)));
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        blend(static_cast<int>(std::lround(x0 + t * (x1 - x0))),
              static_cast<int>(std::lround(y0 + t * (y1 - y0))), colour);
    }
}

void Raster::fill_polygon(const std::vector<std::pair<double, double>>& corners, Colour colour) {
    if (corners.size() < 3) return;
    double top = corners[0].second, bottom = corners[0].second;
    for (const auto& corner : corners) {
        top = std::min(top, corner.second);
        bottom = std::max(bottom, corner.second);
    }
    std::vector<double> crossings;
    for (int y = std::max(0, static_cast<int>(std::floor(top)));
         y <= std::min(height_ - 1, static_cast<int>(bottom)); ++y) {
        // Rows are tested at the height of their pixel centres.
        const double scan = y + 0.5;
        crossings.clear();
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const auto& [xa, ya] = corners[i];
            const auto& [xb, yb] = corners[(i + 1) % corners.size()];
            // The half-open test counts a corner lying exactly on the scan line once where the
            // outline passes through it. Horizontal edges never match, so yb - ya below is not
            // zero.
            if ((ya <= scan && yb > scan) || (yb <= scan && ya > scan)) {
                crossings.push_back(xa + (scan - ya) * (xb - xa) / (yb - ya));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        // Sorted crossings pair up as entry and exit, and the gaps between pairs stay unfilled.
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Fills pixels whose centres lie between the crossings: for 2.3 and 5.6, x runs from 2
            // to 5, with centres 2.5 to 5.5.
            for (int x = static_cast<int>(std::ceil(crossings[i] - 0.5));
                 x <= static_cast<int>(crossings[i + 1] - 0.5); ++x) {
                blend(x, y, colour);
            }
        }
    }
}

void Raster::outline_polygon(const std::vector<std::pair<double, double>>& corners, Colour colour) {
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto& [xa, ya] = corners[i];
        // The modulo joins the last corner back to the first. Neighbouring edges share a corner
        // pixel, so a translucent colour is blended there more than once.
        const auto& [xb, yb] = corners[(i + 1) % corners.size()];
        line(xa, ya, xb, yb, colour);
    }
}

void Raster::rectangle(int x0, int y0, int x1, int y1, Colour colour) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) blend(x, y, colour);
    }
}

namespace {

Colour interpolated_shaking_colour(double t) {
    struct Stop {
        double at;
        Colour colour;
    };
    static constexpr std::array<Stop, 8> STOPS{{{0.00, {255, 255, 255}},
                                                {0.18, {190, 215, 255}},
                                                {0.34, {130, 225, 235}},
                                                {0.48, {140, 235, 140}},
                                                {0.62, {250, 245, 80}},
                                                {0.75, {252, 185, 40}},
                                                {0.88, {240, 70, 30}},
                                                {1.00, {160, 10, 20}}}};
    // Finds the first stop at or above t, starting at 1 so that a lower neighbour exists. For t =
    // 0.55 the stops are 0.48 and 0.62, f is 0.5 and the colour is (195, 240, 110).
    std::size_t i = 1;
    while (i + 1 < STOPS.size() && STOPS[i].at < t) ++i;
    const Stop& low = STOPS[i - 1];
    const Stop& high = STOPS[i];
    const double f = (t - low.at) / (high.at - low.at);
    auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + f * (b - a)));
    };
    return Colour{mix(low.colour.r, high.colour.r), mix(low.colour.g, high.colour.g),
                  mix(low.colour.b, high.colour.b)};
}

// Finer steps than the eye tells apart; every map pixel is one look-up.
constexpr int COLOUR_STEPS = 1024;

}  // namespace

Colour shaking_colour(double intensity) {
    // Built once, on the first call; the language makes that initialisation safe when several
    // threads arrive together. The extra entry gives intensity 1 its own slot, index 1024.
    static const std::vector<Colour> TABLE = [] {
        std::vector<Colour> table(COLOUR_STEPS + 1);
        for (int i = 0; i <= COLOUR_STEPS; ++i)
            table[i] = interpolated_shaking_colour(static_cast<double>(i) / COLOUR_STEPS);
        return table;
    }();
    const double t = std::clamp(intensity, 0.0, 1.0);
    return TABLE[static_cast<std::size_t>(t * COLOUR_STEPS + 0.5)];
}

std::vector<std::pair<double, double>> star_polygon(double x, double y, double outer_radius) {
    constexpr int POINTS = 5;
    constexpr double INNER_RATIO = 0.42;
    std::vector<std::pair<double, double>> corners;
    for (int i = 0; i < 2 * POINTS; ++i) {
        // Even corners are the tips and odd ones the notches, 36 degrees apart. The first angle of
        // -90 degrees points up because y grows downwards.
        const double radius = i % 2 == 0 ? outer_radius : outer_radius * INNER_RATIO;
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / POINTS;
        corners.emplace_back(x + radius * std::cos(angle), y + radius * std::sin(angle));
    }
    return corners;
}

}  // namespace fixture
