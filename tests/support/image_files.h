#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Image files made independently of the viewer's own image code, for tests and benchmarks.

// How a JPEG's data is laid out: one scan, or many scans with restart markers between their intervals.
enum class JpegForm { Baseline, ProgressiveWithRestarts };

// A JPEG of `rgb` (3 bytes a pixel, rows top to bottom).
std::string jpeg_file(const std::vector<std::uint8_t>& rgb, int width, int height, int quality,
                      JpegForm form = JpegForm::Baseline);

enum class PngColour { Rgb, Rgba, Grey, Palette };

// A PNG of `samples` in the given layout (3, 4 or 1 bytes a pixel; palette: one index a pixel into
// `palette`, RGBA entries whose alpha goes into a tRNS chunk).
std::string png_file(const std::vector<std::uint8_t>& samples, int width, int height, PngColour colour,
                     const std::vector<std::uint8_t>& palette = {});

// The header and RGB pixels of a PNG file.
struct DecodedPng {
    int width = 0;
    int height = 0;
    int colour_type = -1;  // as stored in the file's header (2 = RGB)
    int bit_depth = 0;
    std::vector<std::uint8_t> rgb;
};
DecodedPng read_png(const std::string& bytes);

}  // namespace test_support
