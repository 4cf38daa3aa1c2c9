#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/figures/shakemap_images.h"
#include "app/selection/event_cache.h"
#include "common/error.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::PngColour;
using Pixels = std::vector<std::uint8_t>;

constexpr std::string_view PNG_URI_PREFIX = "data:image/png;base64,";

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int v = value(c);
        if (v < 0) break;  // padding
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

// The PNG inside a data URI, which must be 8-bit RGB.
test_support::DecodedPng png_of(const std::string& data_uri) {
    EXPECT_TRUE(data_uri.starts_with(PNG_URI_PREFIX));
    const test_support::DecodedPng png =
        test_support::read_png(base64_decode(data_uri.substr(PNG_URI_PREFIX.size())));
    EXPECT_EQ(png.colour_type, 2);  // truecolour, no alpha
    EXPECT_EQ(png.bit_depth, 8);
    return png;
}

// An RGB picture of four solid quadrants; each quadrant spans whole 16-pixel JPEG blocks.
constexpr int QUADRANT = 32;
const std::uint8_t QUADRANT_COLOURS[4][3] = {{220, 30, 30}, {30, 200, 60}, {40, 60, 210}, {250, 240, 90}};

Pixels quadrants_rgb() {
    Pixels rgb;
    for (int y = 0; y < 2 * QUADRANT; ++y)
        for (int x = 0; x < 2 * QUADRANT; ++x)
            for (const std::uint8_t channel : QUADRANT_COLOURS[(y / QUADRANT) * 2 + x / QUADRANT])
                rgb.push_back(channel);
    return rgb;
}

std::string solid_jpeg(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Pixels rgb;
    for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {r, g, b});
    return test_support::jpeg_file(rgb, 16, 16, 100);
}

struct ImageCase {
    std::string name;
    std::string bytes;
    int width;
    int height;
    Pixels expected_rgb;
    int tolerance;   // JPEG is lossy
    int border = 0;  // JPEG blends colour across quadrant edges: pixels this close to one are skipped
};

std::vector<ImageCase> image_cases() {
    std::vector<ImageCase> cases;
    cases.push_back({"jpeg", test_support::jpeg_file(quadrants_rgb(), 2 * QUADRANT, 2 * QUADRANT, 100),
                     2 * QUADRANT, 2 * QUADRANT, quadrants_rgb(), 4, 2});

    // Colour is kept as stored whatever the alpha, even fully transparent pixels.
    const Pixels rgba = {10,  20,  30,  255, 200, 100, 50, 128, 1, 2, 3, 0,
                         255, 255, 255, 7,   90,  80,  70, 64,  0, 0, 0, 255};
    Pixels rgba_expected;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgba_expected.insert(rgba_expected.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    cases.push_back(
        {"png with alpha", test_support::png_file(rgba, 3, 2, PngColour::Rgba), 3, 2, rgba_expected, 0});

    // Palette entries with transparency (tRNS) come out as their plain colours.
    const Pixels palette = {255, 0, 0, 255, 0, 128, 255, 0, 17, 34, 51, 100};
    const Pixels indices = {0, 1, 2, 2, 1, 0, 1, 1};
    Pixels palette_expected;
    for (const std::uint8_t index : indices)
        palette_expected.insert(palette_expected.end(),
                                {palette[index * 4], palette[index * 4 + 1], palette[index * 4 + 2]});
    cases.push_back({"palette png", test_support::png_file(indices, 4, 2, PngColour::Palette, palette), 4, 2,
                     palette_expected, 0});

    const Pixels grey = {0, 77, 128, 255};
    cases.push_back({"grey png",
                     test_support::png_file(grey, 2, 2, PngColour::Grey),
                     2,
                     2,
                     {0, 0, 0, 77, 77, 77, 128, 128, 128, 255, 255, 255},
                     0});
    return cases;
}

class ShakemapImages : public ::testing::Test {
  protected:
    void SetUp() override { app::reset_memory_caches(); }
    void TearDown() override {
        app::set_shakemap_conversion_hooks({});
        app::reset_memory_caches();
    }

    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        write_file(path, bytes);
        return path;
    }

    // An event held in memory whose maps are `paths`.
    static void hold_event(const std::string& name, std::vector<fs::path> paths) {
        auto event = std::make_shared<data_service::Event>();
        event->name = name;
        event->shaking_maps = std::move(paths);
        app::remember_event(event);
    }

    test_support::TempDir folder_;
};

TEST_F(ShakemapImages, EveryFormatBecomesAnRgbPngWithTheSamePixels) {
    for (const ImageCase& c : image_cases()) {
        SCOPED_TRACE(c.name);
        // The format is read from the content: a PNG under a .jpg name still decodes.
        const fs::path path = file(c.name + ".jpg", c.bytes);
        const test_support::DecodedPng png = png_of(app::shakemap_data_uri(path));
        ASSERT_EQ(png.width, c.width);
        ASSERT_EQ(png.height, c.height);
        ASSERT_EQ(png.rgb.size(), c.expected_rgb.size());
        int worst = 0;
        for (std::size_t i = 0; i < png.rgb.size(); ++i) {
            const int x = static_cast<int>(i / 3) % c.width;
            const int y = static_cast<int>(i / 3) / c.width;
            const auto near_edge = [&](int v) {
                return c.border > 0 && (v % QUADRANT < c.border || v % QUADRANT >= QUADRANT - c.border);
            };
            if (near_edge(x) || near_edge(y)) continue;
            worst = std::max(worst, std::abs(int{png.rgb[i]} - int{c.expected_rgb[i]}));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(ShakemapImages, BrokenFilesRaiseAreNotCachedAndAreRetried) {
    const std::string jpeg = test_support::jpeg_file(quadrants_rgb(), 2 * QUADRANT, 2 * QUADRANT, 90);
    const std::string png =
        test_support::png_file(quadrants_rgb(), 2 * QUADRANT, 2 * QUADRANT, PngColour::Rgb);
    std::string damaged_png = png;
    damaged_png[damaged_png.size() / 2] ^= 0x5A;  // inside the pixel data: the chunk's checksum fails
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"empty", ""},
        {"text", "<html>Not Found</html>"},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2)},
        {"truncated png", png.substr(0, png.size() / 2)},
        {"damaged png", damaged_png},
    };
    for (const auto& [name, bytes] : broken) {
        SCOPED_TRACE(name);
        const fs::path path = file("map.jpg", bytes);
        hold_event("2024-01-01_00-00-00_UTC", {path});
        EXPECT_THROW(app::shakemap_data_uri(path), viewer::Error);
        const auto outputs = app::update_shakemap("2024-01-01_00-00-00_UTC", 0);
        ASSERT_EQ(outputs.size(), 2u);
        EXPECT_EQ(outputs[0].value(), "");
        EXPECT_EQ(outputs[1].value(), "");
        EXPECT_FALSE(app::cached_shake_image(path).has_value());

        // Repaired on disk, the same map shows on the next display.
        write_file(path, jpeg);
        const auto repaired = app::update_shakemap("2024-01-01_00-00-00_UTC", 0);
        EXPECT_TRUE(repaired[0].value().get<std::string>().starts_with(PNG_URI_PREFIX));
        app::reset_memory_caches();
    }
    EXPECT_THROW(app::shakemap_data_uri(folder_ / "missing.jpg"), viewer::Error);
}

TEST_F(ShakemapImages, ConvertedOncePerStayOfItsEventInMemory) {
    const fs::path path = file("map.jpg", solid_jpeg(200, 0, 0));
    hold_event("2024-01-01_00-00-00_UTC", {path});
    const std::string red = app::update_shakemap("2024-01-01_00-00-00_UTC", 0)[0].value();

    // Later displays reuse the stored image even though the file changed.
    write_file(path, solid_jpeg(0, 0, 200));
    EXPECT_EQ(app::update_shakemap("2024-01-01_00-00-00_UTC", 0)[0].value(), red);

    // Evicting the event drops its image; loaded again, the map is converted anew.
    for (const char* other : {"2024-01-02_00-00-00_UTC", "2024-01-03_00-00-00_UTC", "2024-01-04_00-00-00_UTC",
                              "2024-01-05_00-00-00_UTC"})
        hold_event(other, {});
    EXPECT_FALSE(app::cached_shake_image(path).has_value());
    hold_event("2024-01-01_00-00-00_UTC", {path});
    const std::string blue = app::update_shakemap("2024-01-01_00-00-00_UTC", 0)[0].value();
    EXPECT_NE(blue, red);
    EXPECT_LT(png_of(blue).rgb[0], 30);
    EXPECT_GT(png_of(blue).rgb[2], 170);
}

TEST_F(ShakemapImages, AMapConvertedAfterItsEventLeftMemoryIsShownButNotKept) {
    const fs::path path = file("map.jpg", solid_jpeg(0, 150, 0));
    const std::string event = "2024-01-01_00-00-00_UTC";
    hold_event(event, {path});
    // Other picks push the event out of memory while its map converts, so the eviction has already
    // dropped the event's images when the converted one arrives.
    app::set_shakemap_conversion_hooks({[](const fs::path&) {
                                            for (const char* other :
                                                 {"2024-01-02_00-00-00_UTC", "2024-01-03_00-00-00_UTC",
                                                  "2024-01-04_00-00-00_UTC", "2024-01-05_00-00-00_UTC"})
                                                hold_event(other, {});
                                        },
                                        {}});
    const auto outputs = app::update_shakemap(event, 0);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_TRUE(outputs[0].value().get<std::string>().starts_with(PNG_URI_PREFIX));
    EXPECT_EQ(app::event_from_cache(event), nullptr);
    EXPECT_FALSE(app::cached_shake_image(path).has_value());
    EXPECT_TRUE(app::SHAKE_IMAGE_CACHE.empty());
}

TEST_F(ShakemapImages, MapChoiceIsClampedAndBothImagesShowTheSameSource) {
    const std::vector<fs::path> maps = {
        file("a.jpg", solid_jpeg(250, 0, 0)),
        file("b.png", test_support::png_file({0, 250, 0}, 1, 1, PngColour::Rgb)),
        file("c.jpeg", solid_jpeg(0, 0, 250))};
    const std::string event = "2024-01-01_00-00-00_UTC";
    hold_event(event, maps);
    hold_event("2024-01-02_00-00-00_UTC", {});

    const struct {
        const char* name;
        web::Json event;
        web::Json index;
        int shown;  // -1: both images empty
    } cases[] = {
        {"first", event, 0, 0},
        {"last", event, 2, 2},
        {"beyond the end shows the last", event, 7, 2},
        {"negative shows the first", event, -3, 0},
        {"index as text", event, "1", 1},
        {"no map chosen", event, nullptr, -1},
        {"not a whole number", event, 1.5, -1},
        {"no active event", nullptr, 0, -1},
        {"event not in memory", "2023-01-01_00-00-00_UTC", 0, -1},
        {"event without maps", "2024-01-02_00-00-00_UTC", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outputs = app::update_shakemap(c.event, c.index);
        ASSERT_EQ(outputs.size(), 2u);
        EXPECT_EQ(outputs[0].value(), outputs[1].value());
        const std::string expected =
            c.shown < 0 ? "" : app::shakemap_data_uri(maps[static_cast<std::size_t>(c.shown)]);
        EXPECT_EQ(outputs[0].value(), expected);
    }
}

TEST_F(ShakemapImages, LargeMapsAreScaledDownAndOthersKeptPixelForPixel) {
    const struct {
        int width;
        int height;
        int shown_width;
        int shown_height;
    } cases[] = {{4096, 2, 4096, 2}, {4097, 2, 4096, 2}, {2, 8192, 1, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Stripes along the longer side, so a copy and a scaled copy tell apart.
        Pixels rgb;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const auto value = static_cast<std::uint8_t>((std::max(x, y) * 7) % 256);
                rgb.insert(rgb.end(), {value, static_cast<std::uint8_t>(255 - value), 40});
            }
        const fs::path path = file("big.png", test_support::png_file(rgb, c.width, c.height, PngColour::Rgb));
        const test_support::DecodedPng png = png_of(app::shakemap_data_uri(path));
        EXPECT_EQ(png.width, c.shown_width);
        EXPECT_EQ(png.height, c.shown_height);
        if (c.shown_width == c.width && c.shown_height == c.height)
            EXPECT_EQ(png.rgb, rgb);
        else
            EXPECT_NE(png.rgb[3 * 4095], rgb[3 * 4095]);
        app::reset_memory_caches();
    }
}

// Lets the first conversion of a map run only once a second request for it has arrived, either
// waiting for that conversion or converting the map itself.
struct ConversionGate {
    std::mutex mutex;
    std::condition_variable changed;
    int conversions = 0;
    bool second_arrived = false;

    app::ShakemapConversionHooks hooks() {
        return {[this](const fs::path&) {
                    std::unique_lock lock(mutex);
                    if (++conversions > 1) second_arrived = true;
                    changed.notify_all();
                    changed.wait(lock, [this] { return second_arrived; });
                },
                [this](const fs::path&) {
                    const std::scoped_lock lock(mutex);
                    second_arrived = true;
                    changed.notify_all();
                }};
    }
    void wait_for_first_conversion() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return conversions > 0; });
    }
};

struct Outcome {
    std::string data_uri;
    std::string error;
};

Outcome convert(const fs::path& path) {
    try {
        return {app::shakemap_data_uri(path), ""};
    } catch (const viewer::Error& error) {
        return {"", error.what()};
    }
}

TEST_F(ShakemapImages, ConcurrentRequestsForOneMapShareOneConversion) {
    const struct {
        const char* name;
        std::string bytes;
        bool converts;
    } cases[] = {
        {"map", solid_jpeg(200, 40, 0), true},
        {"broken map", "<html>Not Found</html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::reset_memory_caches();
        const fs::path path = file("map.jpg", c.bytes);
        hold_event("2024-01-01_00-00-00_UTC", {path});
        ConversionGate gate;
        app::set_shakemap_conversion_hooks(gate.hooks());

        Outcome first, second;
        std::thread first_request([&] { first = convert(path); });
        gate.wait_for_first_conversion();
        std::thread second_request([&] { second = convert(path); });
        first_request.join();
        second_request.join();

        EXPECT_EQ(gate.conversions, 1);
        EXPECT_EQ(second.data_uri, first.data_uri);
        EXPECT_EQ(second.error, first.error);
        EXPECT_EQ(first.data_uri.starts_with(PNG_URI_PREFIX), c.converts);
        EXPECT_EQ(first.error.empty(), c.converts);
        EXPECT_EQ(app::cached_shake_image(path).has_value(), c.converts);

        // Afterwards a stored map is reused; a failed one is tried again.
        convert(path);
        EXPECT_EQ(gate.conversions, c.converts ? 1 : 2);
        app::set_shakemap_conversion_hooks({});
    }
}

}  // namespace
