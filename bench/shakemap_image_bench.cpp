// A 2000 x 1500 JPEG shaking map turned into a PNG data URI, against Python Pillow doing the same
// (Image.open(...).convert("RGB").save(buffer, "PNG", optimize=True) and Base64) on the same file in
// the same run. Target: at least 3 times faster than Pillow with a PNG no more than 1.05 times its size.
// Run through bench/shakemap_image_bench.sh, which installs Pillow (python3-pil) first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/image_decoding.h"
#include "imaging/png_encoding.h"
#include "support/build_paths.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int WIDTH = 2000;
constexpr int HEIGHT = 1500;
constexpr int LEGEND_HEIGHT = 110;
constexpr int JPEG_QUALITY = 90;
// Both sides run this many times. Being odd, it gives median() a true middle value: index 3 of the
// 7 sorted timings.
constexpr int PILLOW_REPEATS = 7;
// Debian's interpreter, which python3-pil installs into (a python3 earlier on PATH may lack it).
constexpr const char* PYTHON = "/usr/bin/python3";

// Repeatable pseudo-random value in [0, 1], both ends included. The same arguments give the same
// result, so the map is identical in every run. Unsigned arithmetic makes the overflowing products
// wrap in a defined way.
double hash01(int x, int y, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xFFFFFF) / 0xFFFFFF;
}

// Smooth value noise: terrain made of several octaves.
double value_noise(double x, double y, int seed) {
    // floor rounds down even below zero, where a plain cast would round towards zero, so fx and fy
    // stay in [0, 1).
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    // The weights have zero slope at 0 and 1, so neighbouring cells join without a crease; fx =
    // 0.25 gives sx = 0.15625.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = hash01(x0, y0, seed) * (1 - sx) + hash01(x0 + 1, y0, seed) * sx;
    const double bottom = hash01(x0, y0 + 1, seed) * (1 - sx) + hash01(x0 + 1, y0 + 1, seed) * sx;
    return top * (1 - sy) + bottom * sy;
}

double terrain(double x, double y) {
    double height = 0.0, amplitude = 1.0, scale = 1.0 / 320.0;
    // Features shrink from 320 pixels to 10 while their weight falls from 1 to 1/32. The octave
    // number is also the seed, so the layers don't repeat one another. Subtracting 0.5 centres
    // each layer on zero.
    for (int octave = 0; octave < 6; ++octave) {
        height += amplitude * (value_noise(x * scale, y * scale, octave) - 0.5);
        amplitude *= 0.5;
        scale *= 2.0;
    }
    // The offset falls from +0.25 on the top row to about -0.20 at the bottom.
    // shaking_map_pixels() paints negative heights as sea.
    return height + 0.25 - 0.45 * (y / HEIGHT);  // sea towards the south
}

std::array<double, 3> shaking_colour(double intensity) {
    static const std::array<std::array<double, 3>, 6> STOPS{
        {{255, 255, 255}, {160, 200, 255}, {120, 230, 140}, {255, 240, 80}, {255, 150, 40}, {200, 20, 20}}};
    // An intensity of 0.5 gives position 2.5, so i = 2 and t = 0.5: halfway between the third and
    // fourth stops, or {187.5, 235, 110}.
    const double position = std::clamp(intensity, 0.0, 1.0) * (STOPS.size() - 1);
    // Capping i at 4 keeps STOPS[i + 1] in range. Intensity 1 gives position 5, hence i = 4 and t
    // = 1, which is exactly the last stop.
    const auto i = std::min<std::size_t>(static_cast<std::size_t>(position), STOPS.size() - 2);
    const double t = position - static_cast<double>(i);
    return {STOPS[i][0] + (STOPS[i + 1][0] - STOPS[i][0]) * t,
            STOPS[i][1] + (STOPS[i + 1][1] - STOPS[i][1]) * t,
            STOPS[i][2] + (STOPS[i + 1][2] - STOPS[i][2]) * t};
}

// A shaking map as the network draws them: hill-shaded land coloured by the estimated shaking, a flat
// sea, a graticule, station triangles and a colour-bar legend.
std::vector<std::uint8_t> shaking_map_pixels() {
    // Rows run from the top, with three interleaved bytes per pixel: pixel (x, y) starts at (y *
    // WIDTH + x) * 3.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(WIDTH) * HEIGHT * 3);
    const int map_height = HEIGHT - LEGEND_HEIGHT;
    const double epicentre_x = 0.45 * WIDTH, epicentre_y = 0.4 * map_height;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            std::array<double, 3> colour{255, 255, 255};
            if (y < map_height) {
                const double h = terrain(x, y);
                if (h < 0) {
                    colour = {198, 222, 240};
                } else {
                    // Slopes are differences to the next pixel right and below, so a land pixel
                    // costs three terrain() calls and a sea pixel one.
                    const double gx = terrain(x + 1, y) - h, gy = terrain(x, y + 1) - h;
                    // Flat ground gets 0.82. Ground rising right and down darkens: gx = gy = 0.01
                    // gives 0.694. The upper limit of 1 means shading never brightens a colour.
                    const double shade = std::clamp(0.82 + 9.0 * (gx * -0.7 + gy * -0.7), 0.45, 1.0);
                    const double dx = x - epicentre_x, dy = y - epicentre_y;
                    const double angle = std::atan2(dy, dx);
                    // The factor is 1.25 sideways and 0.75 up or down, so the shaking contours are
                    // ovals, longer vertically.
                    const double distance = std::hypot(dx, dy) * (1.0 + 0.25 * std::cos(2 * angle));
                    // Intensity is 1 at the epicentre, about 0.29 at an adjusted distance of 540
                    // pixels, and reaches 0 near 1450, beyond which shaking_colour() clamps it.
                    colour = shaking_colour(1.0 - std::log10(1.0 + distance / 60.0) / 1.4);
                    for (double& channel : colour) channel *= shade;
                }
                if (x % 250 == 0 || y % 250 == 0) colour = {70, 70, 70};
            } else if (y > map_height + 30 && y < map_height + 70 && x > 200 && x < WIDTH - 200) {
                colour = shaking_colour(static_cast<double>(x - 200) / (WIDTH - 400));
                // Ticks fall at each tenth of the bar. The strict bounds on x leave out both ends,
                // so they run from x = 360 to 1640.
                if ((x - 200) % 160 == 0) colour = {0, 0, 0};
            }
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(y) * WIDTH + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::lround(std::clamp(colour[c], 0.0, 255.0)));
        }
    }
    // Station triangles.
    for (int s = 0; s < 40; ++s) {
        // The second argument, 1 or 2, separates the horizontal and vertical draws. The 80-pixel
        // margins keep a whole triangle, 16 rows high and up to 15 pixels wide, inside the map
        // area.
        const int cx = 80 + static_cast<int>(hash01(s, 1, 99) * (WIDTH - 160));
        const int cy = 80 + static_cast<int>(hash01(s, 2, 99) * (map_height - 160));
        for (int dy = 0; dy < 16; ++dy)
            for (int dx = -dy / 2; dx <= dy / 2; ++dx)
                for (int c = 0; c < 3; ++c)
                    rgb[(static_cast<std::size_t>(cy + dy) * WIDTH + cx + dx) * 3 + c] = c == 2 ? 160 : 20;
    }
    return rgb;
}

// folder must stay declared before jpeg, whose initialiser uses it. Members are destroyed in
// reverse order, so the folder outlives the path.
struct SharedInput {
    test_support::TempDir folder;
    fs::path jpeg;
    SharedInput() : jpeg(folder / "Shaking_map_C_soil_PGA_largest_horizontal.jpg") {
        // The unnamed stream is closed at the end of this statement, so the file is written out
        // before anyone reads it.
        std::ofstream(jpeg, std::ios::binary)
            << test_support::jpeg_file(shaking_map_pixels(), WIDTH, HEIGHT, JPEG_QUALITY);
    }
};

// Built on the first call and kept until the program exits, so the benchmarks and the Pillow
// script read one and the same file.
SharedInput& input() {
    static SharedInput shared;
    return shared;
}

// Size of the latest PNG. median_timing_of_ours() overwrites the benchmark's value before
// compare_with_pillow() prints it.
std::size_t png_size = 0;

void BM_ShakemapDataUri(benchmark::State& state) {
    const fs::path& path = input().jpeg;
    for (auto _ : state) {
        const std::string png = imaging::encode_png(imaging::decode_image_file(path));
        const std::string uri = imaging::png_data_uri(png);
        png_size = png.size();
        benchmark::DoNotOptimize(uri.data());
    }
    state.counters["png_bytes"] = static_cast<double>(png_size);
}
BENCHMARK(BM_ShakemapDataUri)->Unit(benchmark::kMillisecond);

// Decoding alone: the part that Pillow does with the same libjpeg-turbo.
void BM_ShakemapDecodeOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(imaging::decode_image_file(input().jpeg).pixels.data());
}
BENCHMARK(BM_ShakemapDecodeOnly)->Unit(benchmark::kMillisecond);

struct Timing {
    double wall_seconds = 0.0;
    double cpu_seconds = 0.0;
};

// Takes a copy, so the caller's order survives the sort. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Repeats the work of BM_ShakemapDataUri by hand, to get medians over the same number of runs as
// Pillow. The wall and processor medians are taken separately and may come from different runs.
Timing median_timing_of_ours() {
    std::vector<double> wall, cpu;
    const fs::path& path = input().jpeg;
    for (int i = 0; i < PILLOW_REPEATS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t start_cpu = std::clock();
        const std::string png = imaging::encode_png(imaging::decode_image_file(path));
        benchmark::DoNotOptimize(imaging::png_data_uri(png).data());
        cpu.push_back(static_cast<double>(std::clock() - start_cpu) / CLOCKS_PER_SEC);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        png_size = png.size();
    }
    return {median(wall), median(cpu)};
}

// Pillow on the same file, after the benchmarks above, timed inside Python (no interpreter start-up).
// Processor time is printed beside wall-clock time: on a shared machine it is the steadier ratio.
void compare_with_pillow() {
    const fs::path script = test_support::source_dir() / "bench" / "shakemap_pillow.py";
    // The single quotes keep a path containing spaces as one argument.
    const std::string command = std::string(PYTHON) + " '" + script.string() + "' '" + input().jpeg.string() +
                                "' " + std::to_string(PILLOW_REPEATS);
    FILE* pipe = popen(command.c_str(), "r");
    Timing pillow;
    unsigned long long pillow_size = 0;
    // popen can succeed even when the interpreter is absent, since it starts a shell. Only three
    // parsed values, wall seconds, processor seconds and PNG bytes, count as an answer.
    const bool read = pipe != nullptr && std::fscanf(pipe, "%lf %lf %llu", &pillow.wall_seconds,
                                                     &pillow.cpu_seconds, &pillow_size) == 3;
    // pclose waits for the child to end, so Python is no longer running when our own timing
    // starts.
    if (pipe != nullptr) pclose(pipe);
    if (!read) {
        std::printf(
            "Pillow comparison skipped: python3 with PIL did not answer (run "
            "bench/shakemap_image_bench.sh)\n");
        return;
    }
    const Timing ours = median_timing_of_ours();
    std::printf("\n%dx%d JPEG shaking map -> PNG data URI, medians of %d runs each:\n", WIDTH, HEIGHT,
                PILLOW_REPEATS);
    std::printf("  viewer: %8.1f ms wall, %8.1f ms processor, PNG %zu bytes\n", ours.wall_seconds * 1e3,
                ours.cpu_seconds * 1e3, png_size);
    std::printf("  Pillow: %8.1f ms wall, %8.1f ms processor, PNG %llu bytes\n", pillow.wall_seconds * 1e3,
                pillow.cpu_seconds * 1e3, pillow_size);
    // Pillow's time is divided by ours, so larger is better: 300 ms against 100 ms prints 3.00x.
    // The size ratio below goes the other way. Targets are only printed and don't affect the exit
    // code.
    std::printf("  speed: %.2fx Pillow by wall clock, %.2fx by processor time (target >= 3)\n",
                pillow.wall_seconds / ours.wall_seconds, pillow.cpu_seconds / ours.cpu_seconds);
    std::printf("  size: %.3fx Pillow's PNG (target <= 1.05)\n",
                static_cast<double>(png_size) / static_cast<double>(pillow_size));
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it knows from argv, so whatever is left is reported as
    // unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    input();  // the map is drawn and encoded once, outside every measurement
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_pillow();
    return 0;
}
