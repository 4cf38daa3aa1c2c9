#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace fixture {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// An 8-bit image, RGB or RGBA, rows top to bottom.
class Raster {
  public:
    enum class Channels { Rgb = 3, Rgba = 4 };

    Raster(int width, int height, Channels channels);

    int width() const { return width_; }
    int height() const { return height_; }
    int channel_count() const { return static_cast<int>(channels_); }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    void set(int x, int y, Colour colour);
    // Blends `colour` over the pixel by its alpha.
    void blend(int x, int y, Colour colour);
    void fill(const std::function<Colour(int x, int y)>& colour_at);
    void line(double x0, double y0, double x1, double y1, Colour colour);
    // A closed polygon filled by the even-odd rule.
    void fill_polygon(const std::vector<std::pair<double, double>>& corners, Colour colour);
    void outline_polygon(const std::vector<std::pair<double, double>>& corners, Colour colour);
    void rectangle(int x0, int y0, int x1, int y1, Colour colour);

  private:
    int width_;
    int height_;
    Channels channels_;
    std::vector<std::uint8_t> pixels_;
};

// Intensity 0..1 on a white – blue – green – yellow – orange – red scale, as shaking maps are coloured.
Colour shaking_colour(double intensity);

// A five-pointed star centred at (x, y), as a polygon.
std::vector<std::pair<double, double>> star_polygon(double x, double y, double outer_radius);

}  // namespace fixture
