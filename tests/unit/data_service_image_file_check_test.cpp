#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data_service/image_file_check.h"
#include "support/image_files.h"
#include "support/temp_dir.h"

namespace {

// A picture with detail enough that its compressed data holds every kind of byte, 0xFF among them.
std::vector<std::uint8_t> noisy_pixels(int width, int height, int channels) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * channels));
    std::uint32_t state = 12345;
    for (auto& value : pixels) {
        state = state * 1103515245u + 12345u;
        value = static_cast<std::uint8_t>(state >> 16);
    }
    return pixels;
}

// Every file the viewer writes or fetches may be cut anywhere: no cut of a whole picture passes as whole,
// while the picture itself does, also with bytes after its end.
TEST(ImageFileCheck, WholePicturesPassAndNoCutOfThemDoes) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"baseline JPEG", test_support::jpeg_file(noisy_pixels(40, 30, 3), 40, 30, 90)},
        {"progressive JPEG with restart markers",
         test_support::jpeg_file(noisy_pixels(40, 30, 3), 40, 30, 90,
                                 test_support::JpegForm::ProgressiveWithRestarts)},
        {"RGB PNG", test_support::png_file(noisy_pixels(40, 30, 3), 40, 30, test_support::PngColour::Rgb)},
        {"palette PNG",
         test_support::png_file(std::vector<std::uint8_t>(20 * 10, 1), 20, 10,
                                test_support::PngColour::Palette, {0, 0, 0, 255, 200, 10, 10, 128})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), 100u);
        EXPECT_TRUE(data_service::is_whole_image(c.bytes));
        EXPECT_TRUE(data_service::is_whole_image(c.bytes + std::string(7, '\0')));
        for (std::size_t length = 0; length < c.bytes.size(); ++length) {
            if (data_service::is_whole_image(c.bytes.substr(0, length))) ADD_FAILURE() << "cut at " << length;
        }
    }
}

TEST(ImageFileCheck, WhatIsNoPictureFails) {
    const std::string png = test_support::png_file(noisy_pixels(8, 8, 3), 8, 8, test_support::PngColour::Rgb);
    std::string huge_chunk = png.substr(0, 8) + std::string("\xFF\xFF\xFF\xF0IHDR", 8) + png.substr(16);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"an HTML page", "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>\n"},
        {"a JPEG signature alone", std::string("\xFF\xD8\xFF\xE0", 4)},
        {"a chunk longer than the file", huge_chunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(data_service::is_whole_image(c.bytes));
    }

    const test_support::TempDir dir;
    test_support::write_text_file(dir / "map.png", png);
    EXPECT_TRUE(data_service::is_whole_image_file(dir / "map.png"));
    EXPECT_FALSE(data_service::is_whole_image_file(dir / "missing.png"));
}

}  // namespace
